/*
 * Owns type-erased resources under ids handed out from 1 upward, with every map access under one
 * mutex. `get` returns a shared owner, so a resource stays alive for its caller after close or
 * clear.
 */
#include "platform/shell/resource_table.hpp"

#include <utility>

namespace velmora::shell {

ResourceTable::Id ResourceTable::add(std::shared_ptr<void> resource) {
    std::lock_guard lock(mutex_);
    const Id id = next_++;
    resources_.emplace(id, std::move(resource));
    return id;
}

std::shared_ptr<void> ResourceTable::get(Id id) const {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(id);
    return it == resources_.end() ? nullptr : it->second;
}

bool ResourceTable::close(Id id) {
    // This is declared before the lock, so it is destroyed after the lock is released and the
    // resource's destructor runs unlocked.
    std::shared_ptr<void> released;
    std::lock_guard lock(mutex_);
    auto it = resources_.find(id);
    if (it == resources_.end()) return false;
    released = std::move(it->second);
    resources_.erase(it);
    return true;
}

void ResourceTable::clear() {
    std::map<Id, std::shared_ptr<void>> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(resources_);
    }
    // Destructors run outside the lock: a resource may reach back into the table.
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(mutex_);
    return resources_.size();
}

}  // namespace velmora::shell
