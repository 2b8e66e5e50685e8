// Runs one hand-over through install_update, as the update service would, in a process
// of its own (success ends it with status 0):
//   runner CASE RELEASE ERROR_FILE HOOK_FILE TEMP RECORD [--remove-installer] [--systemroot DIR]
// TEMP is the temporary folder it is given; the recorder it starts writes to RECORD.
// On failure the error text goes to ERROR_FILE and the status is 3.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "handover_cases.hpp"
#include "platform/os/native_text.hpp"
#include "update/install/install_update.hpp"

namespace fs = std::filesystem;

int wmain(int argc, wchar_t** argv) {
    using namespace velmora;
    if (argc < 7) return 2;
    const auto cases = test::handover_cases();
    const std::size_t index = std::stoul(argv[1]);
    if (index >= cases.size()) return 2;
    const fs::path release = argv[2], error_file = argv[3], hook_file = argv[4], temp = argv[5];
    ::SetEnvironmentVariableW(L"VELMORA_RECORD_FILE", argv[6]);
    update::HandoverFolders folders{.temp = temp, .systemRoot = std::nullopt};
    bool remove_installer = false;
    for (int i = 7; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--remove-installer") remove_installer = true;
        if (arg == L"--systemroot" && i + 1 < argc) folders.systemRoot = os::to_utf8(std::wstring(argv[++i]));
    }

    update::InstallRequest request = test::handover_request(cases[index], folders);
    request.beforeExit = std::make_shared<const std::function<void()>>([&] {
        std::ofstream(hook_file) << "ran";
        if (!remove_installer) return;
        // The installer disappears between its writing and the shell call.
        for (const auto& folder : fs::directory_iterator(temp)) {
            if (!folder.path().filename().wstring().starts_with(L"Velmora-1.0.1-updater-")) continue;
            for (const auto& file : fs::directory_iterator(folder.path())) fs::remove(file.path());
        }
    });

    std::ifstream in(release, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto result = update::install_update(request, bytes);
    std::ofstream(error_file, std::ios::binary) << (result ? std::string("returned success") : result.error().text());
    return 3;
}
