// Resources that page commands create (images, menus, channels...), owned by the platform
// under numeric ids for the application, a window or a web view.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace velmora::shell {

class ResourceTable {
public:
    using Id = std::uint32_t;

    Id add(std::shared_ptr<void> resource);
    std::shared_ptr<void> get(Id id) const;
    // Releases one resource; false when the id is unknown.
    bool close(Id id);
    // Releases every resource, in no particular order.
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<Id, std::shared_ptr<void>> resources_;
    Id next_ = 1;
};

}  // namespace velmora::shell
