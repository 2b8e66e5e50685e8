// The real program's start in an address space too small for the context thread's stack.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "src/app.hpp"

namespace {

// Bytes of address space the process has mapped so far.
unsigned long long mapped_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmSize:")) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    return 0;
}

}  // namespace

int main() {
    // Room for the start's own small allocations, not for an 8 MiB stack.
    const rlimit limit{mapped_bytes() + 4 * 1024 * 1024, RLIM_INFINITY};
    if (mapped_bytes() == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        return 2;
    }
    velmora::app::run();
}
