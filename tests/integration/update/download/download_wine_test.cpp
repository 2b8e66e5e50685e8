// The Windows update road's last steps under Wine: a release signed with Debian's minisign
// at test time is downloaded from the loopback fixture (its authority in the prefix's Root
// store), verified, and handed through ShellExecuteW to an installer stand-in with the NSIS
// arguments; a tampered copy is refused with nothing written.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/native_text.hpp"
#include "tests/fixtures/system_trust.hpp"

namespace velmora::update {
namespace {

namespace fs = std::filesystem;
using testing::HttpsServer;
using testing::TempDir;
using testing::run_host;
using testing::wine::read_text;
using testing::wine::unix_path;

// Writes in binary mode so that no newline translation changes the key, signature or release
// bytes, and replaces any existing file.
void write_file(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Encodes the bytes as base64 on a single line, with no CR/LF breaks, by calling
// CryptBinaryToStringA twice: the first call has a null buffer and only reports the size, and the
// second call fills the buffer.
std::string base64(const std::string& bytes) {
    DWORD size = 0;
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    ::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &size);
    std::string out(size, '\0');
    ::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, out.data(), &size);
    // The first call's size counts a terminating NUL, but the second call sets size without it, so
    // this resize drops that NUL.
    out.resize(size);
    return out;
}

struct Outcome {
    DWORD status = 0;
    std::string error;
};

class WineRelease : public ::testing::Test {
protected:
    // Makes a fresh minisign key pair with no password (-W) and publishes the release along with a
    // copy that has one flipped bit, but signs only the genuine release, so the tampered copy can
    // only fail on its signature.
    WineRelease() {
        const std::string pub = unix_path(keys_.path() / "key.pub"), sec = unix_path(keys_.path() / "key.sec");
        if (run_host({"/usr/bin/minisign", "-G", "-W", "-p", pub, "-s", sec}) != 0) throw std::runtime_error("minisign -G");
        write_file(work_.path() / "pubkey", base64(read_text(keys_.path() / "key.pub")));

        // The release is the recorder itself: an NSIS installer by its first bytes.
        release_ = read_text(fs::path(os::to_native(VELMORA_INSTALL_RECORDER)));
        write_file(site_.path() / "release.exe", release_);
        std::string tampered = release_;
        // XOR with 0x01 changes only the lowest bit of the last byte (0x00 becomes 0x01), so the
        // size and the NSIS header stay as they are.
        tampered[tampered.size() - 1] ^= 0x01;
        write_file(site_.path() / "tampered.exe", tampered);
        const fs::path minisig = keys_.path() / "release.exe.minisig";
        // Signs the copy in the site folder, which is the exact bytes served at /release.exe, and
        // writes the .minisig into the keys folder, which is never served.
        if (run_host({"/usr/bin/minisign", "-S", "-W", "-s", sec, "-m", unix_path(site_.path() / "release.exe"), "-x",
                      unix_path(minisig)}) != 0)
            throw std::runtime_error("minisign -S");
        write_file(work_.path() / "signature", base64(read_text(minisig)));
    }

    // Starts the runner with seven quoted arguments: itself, the fixture URL, the signature and
    // pubkey files, the temp folder, the error file and the record file. It waits up to two
    // minutes and returns the exit code together with the error file's text.
    Outcome run(const std::string& path) {
        std::wstring command;
        for (const std::wstring& arg : {os::to_native(VELMORA_DOWNLOAD_RUNNER), os::to_native(server_.url(path)),
                                        (work_.path() / "signature").native(), (work_.path() / "pubkey").native(),
                                        temp_.path().native(), error_file_.native(), record_.native()})
            command += (command.empty() ? L"" : L" ") + testing::wine::quote(arg);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        Outcome outcome;
        // CreateProcessW needs a writable command buffer, so it gets command.data(). If the start
        // fails, the result is status 1000 with empty error text.
        if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            outcome.status = 1000;
            return outcome;
        }
        ::WaitForSingleObject(process.hProcess, 120000);
        ::GetExitCodeProcess(process.hProcess, &outcome.status);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        outcome.error = read_text(error_file_);
        return outcome;
    }

    // The recorder's argv as CommandLineToArgvW split it, once it has written its record.
    std::vector<std::wstring> wait_for_record() const {
        // The recorder can still be running after the runner exits, so this polls for up to 60 s
        // in 50 ms steps. The recorder renames a complete file into place, so a record that exists
        // is whole.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(record_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string bytes = read_text(record_);
        // The record is UTF-16, two bytes per character, so 10 bytes become 5 characters and a
        // trailing odd byte is dropped.
        std::wstring all(bytes.size() / 2, L'\0');
        std::memcpy(all.data(), bytes.data(), all.size() * 2);
        std::vector<std::wstring> parts;
        // Splits at each NUL and drops any text after the last one; "ab\0c\0" gives {"ab", "c"}.
        for (std::size_t start = 0, end; (end = all.find(L'\0', start)) != std::wstring::npos; start = end + 1)
            parts.push_back(all.substr(start, end - start));
        if (!parts.empty()) parts.erase(parts.begin());  // the command line whole
        return parts;
    }

    TempDir keys_{"velmora-release-keys-"};
    TempDir site_{"velmora-release-site-"};
    TempDir work_{"velmora-release-work-"};
    TempDir temp_{"velmora-release-temp-"};
    // These are initialised after work_ because they are declared after it, and their paths depend
    // on it.
    const fs::path error_file_ = work_.path() / "error";
    const fs::path record_ = work_.path() / "record";
    std::string release_;
    // Declared after site_, so the folder it serves already exists when the server starts.
    HttpsServer server_{testing::trusted({.files = site_.path()})};
};

TEST_F(WineRelease, SignedReleaseIsVerifiedAndHandedToTheInstaller) {
    const Outcome outcome = run("/release.exe");
    ASSERT_EQ(outcome.status, 0u) << outcome.error;
    const std::vector<std::wstring> argv = wait_for_record();
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(std::vector<std::wstring>(argv.begin() + 1, argv.end()),
              (std::vector<std::wstring>{L"/P", L"/UPDATE", L"/R", L"/ARGS"}));

    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(temp_.path())) folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].filename().wstring().starts_with(L"Velmora-1.0.1-updater-"));
    const fs::path installer = folders[0] / L"Velmora-1.0.1-installer.exe";
    // Compares ordinally but ignores case, as Windows paths do.
    EXPECT_EQ(::CompareStringOrdinal(argv[0].c_str(), -1, installer.c_str(), -1, TRUE), CSTR_EQUAL)
        << os::to_utf8(argv[0]);
    // The installer written to disk must be byte for byte the served release.
    EXPECT_EQ(read_text(installer), release_);
}

TEST_F(WineRelease, TamperedReleaseIsRefusedWithNothingWritten) {
    const Outcome outcome = run("/tampered.exe");
    EXPECT_EQ(outcome.status, 3u);
    EXPECT_EQ(outcome.error, "The signature verification failed");
    // An empty temp folder shows that no updater folder was created for the refused download.
    EXPECT_TRUE(fs::is_empty(temp_.path()));
    // Waits half a second before the absence check, so that a recorder started by mistake has time
    // to write its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace velmora::update
