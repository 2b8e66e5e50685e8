// The real program with a set-up hook that fails, driven through the library API.
#include <cstdio>
#include <string>

#include "src/app.hpp"

int main() {
    velmora::app::run_with_setup([](velmora::shell::ApplicationHandle& app) -> velmora::Result<void> {
        std::string labels;
        for (const auto& label : app.window_labels()) labels += " " + label;
        std::printf("windows at set-up:%s\n", labels.c_str());
        std::fflush(stdout);
        return velmora::fail("the set-up hook refused", "SetupRefused");
    });
}
