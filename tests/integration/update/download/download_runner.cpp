// Downloads, verifies and hands over one release as the update service would, in a process
// of its own (a successful hand-over ends it with status 0), for the Wine tests:
//   download_runner URL SIGNATURE PUBKEY TEMP ERROR_FILE RECORD
// SIGNATURE and PUBKEY are files holding the manifest's and the settings' base64 texts;
// TEMP is the temporary folder the hand-over is given; the installer started writes its
// record to RECORD. On failure the error text goes to ERROR_FILE and the status is 3.
#include <winsock2.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "platform/os/native_text.hpp"
#include "platform/runtime/runtime.hpp"
#include "update/download/fetch_and_install_update.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace velmora;
    if (argc != 7) return 2;
    const fs::path error_file = argv[5];
    ::SetEnvironmentVariableW(L"VELMORA_RECORD_FILE", argv[6]);

    update::UpdateDescriptor descriptor;
    descriptor.version = "1.0.1";
    descriptor.currentVersion = "1.0.0";
    descriptor.target = "windows";
    descriptor.downloadUrl = url::parse_url(os::to_utf8(argv[1])).value();
    descriptor.signature = read_text(argv[2]);
    descriptor.settings.pubkey = read_text(argv[3]);
    descriptor.appName = "Velmora";
    descriptor.processArgs = {"C:\\Program Files\\Velmora\\velmora.exe"};
    descriptor.beforeExitHook = std::make_shared<const std::function<void()>>([] {});
    const update::HandoverFolders folders{.temp = fs::path(argv[4]), .systemRoot = std::nullopt};

    runtime::Runtime rt(2);
    const update::DownloadProgress progress = [](std::size_t, std::optional<std::uint64_t>) {};
    const update::DownloadFinished finish = [] {};
    const auto result =
        runtime::block_on(rt, update::fetch_and_install_update(descriptor, progress, finish, {}, folders, UINT64_MAX));
    std::ofstream(error_file, std::ios::binary) << (result ? std::string("returned success") : result.error().text());
    return 3;
}
