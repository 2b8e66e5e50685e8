// A preload library for tests: in the one program named by VELMORA_ALLOCATION_PROGRAM
// (its full path), every allocation above VELMORA_ALLOCATION_LIMIT bytes fails as if
// memory had run out: malloc and its kin return null, and anonymous mappings that commit
// memory (mmap, and mremap growing any mapping) fail with ENOMEM. Other processes that inherit the preload (the shell that
// starts the program, the web engine's) are left alone.
//
//   LD_PRELOAD=libvelmora_allocation_limit.so VELMORA_ALLOCATION_LIMIT=67108864
//   VELMORA_ALLOCATION_PROGRAM=/path/to/velmora   (then start /path/to/velmora)
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::size_t limit = SIZE_MAX;  // until the constructor has found this to be the program

__attribute__((constructor)) void limit_read() {
    const char* bytes = std::getenv("VELMORA_ALLOCATION_LIMIT");
    const char* program = std::getenv("VELMORA_ALLOCATION_PROGRAM");
    if (bytes == nullptr || program == nullptr) return;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return;
    self[length] = '\0';
    if (std::strcmp(self, program) == 0) limit = std::strtoull(bytes, nullptr, 10);
}

bool refused(std::size_t size) {
    if (size <= limit) return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return refused(size) ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return __libc_calloc(count, size);  // fails as it should
    return refused(count * size) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) { return refused(size) ? nullptr : __libc_realloc(block, size); }

void* memalign(std::size_t alignment, std::size_t size) {
    return refused(size) ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (refused(size)) return ENOMEM;
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}

void* valloc(std::size_t size) { return memalign(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), size); }

void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    // Address space reserved without access or without commitment (the web engine's
    // JavaScript heaps take gigabytes so) is no memory yet.
    const bool reservation = protection == PROT_NONE || (flags & MAP_NORESERVE) != 0;
    if ((flags & MAP_ANONYMOUS) != 0 && !reservation && refused(length)) return MAP_FAILED;
    return reinterpret_cast<void*>(::syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}

void* mmap64(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    return mmap(address, length, protection, flags, fd, offset);
}

void* mremap(void* old_address, std::size_t old_length, std::size_t new_length, int flags, ...) {
    void* new_address = nullptr;
    if ((flags & MREMAP_FIXED) != 0) {
        va_list rest;
        va_start(rest, flags);
        new_address = va_arg(rest, void*);
        va_end(rest);
    }
    if (new_length > old_length && refused(new_length)) return MAP_FAILED;
    return reinterpret_cast<void*>(::syscall(SYS_mremap, old_address, old_length, new_length, flags, new_address));
}

}  // extern "C"
