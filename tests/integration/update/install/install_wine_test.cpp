// The hand-over on Windows' own shell under Wine: a recording installer shows the
// command line ShellExecuteW gave it and how Windows splits it.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "handover_cases.hpp"
#include "platform/os/command_line.hpp"
#include "platform/os/last_error.hpp"
#include "test_support.hpp"

namespace velmora::update {
namespace {

namespace fs = std::filesystem;

// Copies each argument that CommandLineToArgvW produced into a vector, then frees the array that
// function allocated, using LocalFree.
std::vector<std::wstring> windows_split(const std::wstring& line) {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out(argv, argv + count);
    ::LocalFree(argv);
    return out;
}

// Every text of up to six characters from the characters that matter to the parser:
// our POSIX split must agree with Windows on each one.
TEST(CommandLineSplit, AgreesWithCommandLineToArgvW) {
    const std::wstring alphabet = L"a \\\"";
    std::vector<std::wstring> texts = {L""};
    // begin and end mark the texts of the previous length, and each pass appends every character
    // to each of them. So length 1 adds 4 texts and length 2 adds 16.
    for (std::size_t begin = 0, length = 1; length <= 6; ++length) {
        const std::size_t end = texts.size();
        for (std::size_t i = begin; i < end; ++i) {
            for (const wchar_t c : alphabet) texts.push_back(texts[i] + c);
        }
        begin = end;
    }
    // Checks that tabs separate arguments outside quotes and are kept inside quotes.
    texts.push_back(L"a\tb \"c\td\"");
    for (const std::wstring& text : texts) {
        // A program name is put in front and then removed, because CommandLineToArgvW parses the
        // first token by its own rules; only the remaining arguments are compared.
        std::vector<std::wstring> expected = windows_split(L"program.exe " + text);
        expected.erase(expected.begin());
        EXPECT_EQ(os::split_command_line(std::wstring_view(text)), expected) << os::to_utf8(text);
    }
}

struct RunOutcome {
    DWORD status = 0;
    std::string error;
};

class WineHandover : public ::testing::Test {
protected:
    // The runner hands over in `runTemp` (this test's own folder unless given).
    RunOutcome run(std::size_t index, const fs::path& release, const std::wstring& extra = L"",
                   const fs::path& runTemp = {}) {
        // Uses the fixture's own temp folder when no runTemp is given.
        const fs::path& folder = runTemp.empty() ? temp.path() : runTemp;
        // Builds the runner's argument list with every path in quotes. extra goes on unquoted, so
        // it can carry several flags, such as --systemroot followed by a quoted folder.
        std::wstring line = L"\"" + test::u8path(VELMORA_INSTALL_RUNNER).native() + L"\" " + std::to_wstring(index) +
                            L" \"" + release.native() + L"\" \"" + error_file.native() + L"\" \"" +
                            hook_file.native() + L"\" \"" + folder.native() + L"\" \"" + record.native() + L"\" " + extra;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        RunOutcome outcome;
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            outcome.status = 1000;
            // If the runner cannot start at all, the result is status 1000 and the system's text
            // for the last error.
            outcome.error = "CreateProcessW: " + os::last_error_text();
            return outcome;
        }
        ::WaitForSingleObject(process.hProcess, 120000);
        ::GetExitCodeProcess(process.hProcess, &outcome.status);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        const auto bytes = test::read_bytes(error_file);
        outcome.error.assign(bytes.begin(), bytes.end());
        return outcome;
    }

    // The recorder's command line, then its CommandLineToArgvW split.
    std::vector<std::wstring> wait_for_record() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const auto bytes = test::read_bytes(record);
        std::wstring all(bytes.size() / 2, L'\0');
        std::memcpy(all.data(), bytes.data(), all.size() * 2);
        std::vector<std::wstring> parts;
        for (std::size_t start = 0, end; (end = all.find(L'\0', start)) != std::wstring::npos; start = end + 1) {
            parts.push_back(all.substr(start, end - start));
        }
        // Unlike the download test, this keeps the raw command line as element 0; element 1 is the
        // program and the rest are its arguments.
        return parts;
    }

    // Returns the first entry in temp whose name has the updater prefix, or an empty path if there
    // is none.
    fs::path updater_folder() const {
        for (const auto& entry : fs::directory_iterator(temp.path())) {
            if (entry.path().filename().wstring().starts_with(L"Velmora-1.0.1-updater-")) return entry.path();
        }
        return {};
    }

    test::PrivateFolder temp;
    test::PrivateFolder work;
    const fs::path record = work.path() / L"argv";
    const fs::path error_file = work.path() / L"error";
    const fs::path hook_file = work.path() / L"hook-ran";
};

std::vector<std::wstring> expected_args(const test::HandoverCase& c, const fs::path& package) {
    std::vector<std::wstring> out;
    // Puts the package path wherever the case has package_marker and converts every other argument
    // to UTF-16.
    for (const std::string& arg : c.argv) out.push_back(arg == test::package_marker ? package.native() : os::to_native(arg));
    return out;
}

// What follows the program name on the command line.
std::wstring parameters_of(const std::wstring& line) {
    // If the line starts with a quote, the program name ends after the closing quote; otherwise it
    // ends at the first space or tab, and a line with neither gives no parameters. Following
    // blanks are skipped, so "\"a b.exe\"  /S" gives "/S".
    std::size_t at = line.starts_with(L'"') ? line.find(L'"', 1) + 1 : line.find_first_of(L" \t");
    if (at == std::wstring::npos) return {};
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
    return line.substr(at);
}

bool same_path(const fs::path& a, const fs::path& b) {
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

TEST_F(WineHandover, EveryCaseReachesTheInstallerIntact) {
    const auto cases = test::handover_cases();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const test::HandoverCase& c = cases[index];
        SCOPED_TRACE(c.name);
        // Clears the previous case's record and hook mark, so each check sees only this case's
        // output.
        fs::remove(record);
        fs::remove(hook_file);
        test::PrivateFolder case_temp(temp.path());

        fs::path release = test::u8path(VELMORA_INSTALL_RECORDER);
        fs::path program;
        std::wstring extra;
        // For MSI, the recorder is copied in as msiexec.exe under a private system root passed
        // with --systemroot. The release is replaced by a small file made of fixed header bytes
        // followed by "package".
        if (c.format == InstallerFormat::msi) {
            // A private system root whose msiexec is the recorder.
            const fs::path root = case_temp.path() / L"system root";
            fs::create_directories(root / L"System32");
            program = root / L"System32" / L"msiexec.exe";
            fs::copy_file(release, program);
            release = work.path() / L"release.msi";
            std::ofstream(release, std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << "package";
            extra = L"--systemroot \"" + root.native() + L"\"";
        }

        const RunOutcome outcome = run(index, release, extra, case_temp.path());
        ASSERT_EQ(outcome.status, 0u) << outcome.error;
        // The before-exit hook must have run before the hand-over.
        EXPECT_TRUE(fs::exists(hook_file));
        const std::vector<std::wstring> recorded = wait_for_record();
        ASSERT_GE(recorded.size(), 2u);

        fs::path folder;
        for (const auto& entry : fs::directory_iterator(case_temp.path())) {
            if (entry.path().filename().wstring().starts_with(L"Velmora-1.0.1-updater-")) folder = entry.path();
        }
        ASSERT_FALSE(folder.empty());
        const fs::path package = folder / L"Velmora-1.0.1-installer.msi";
        // For NSIS, the program started is the installer that was written; for MSI it stays the
        // copied msiexec, and the package path appears among the arguments.
        if (c.format == InstallerFormat::nsis) program = folder / L"Velmora-1.0.1-installer.exe";
        EXPECT_TRUE(same_path(recorded[1], program)) << os::to_utf8(recorded[1]);

        const std::vector<std::wstring> args(recorded.begin() + 2, recorded.end());
        EXPECT_EQ(args, expected_args(c, package));
        // Splitting the raw parameters ourselves must give exactly what Windows gave the recorder.
        EXPECT_EQ(os::split_command_line(std::wstring_view(parameters_of(recorded[0]))), args) << os::to_utf8(recorded[0]);
    }
}

TEST_F(WineHandover, ZipArchiveStartsItsExe) {
    // Uses case index 1 with a zip release; the program started must be the archive's "Velmora
    // Setup.exe" inside the updater folder.
    const RunOutcome outcome = run(1, test::u8path(VELMORA_INSTALL_PACKED_ZIP));
    ASSERT_EQ(outcome.status, 0u) << outcome.error;
    const std::vector<std::wstring> recorded = wait_for_record();
    ASSERT_GE(recorded.size(), 2u);
    EXPECT_TRUE(same_path(recorded[1], updater_folder() / L"Velmora Setup.exe")) << os::to_utf8(recorded[1]);
    const std::vector<std::wstring> args(recorded.begin() + 2, recorded.end());
    EXPECT_EQ(args, expected_args(test::handover_cases()[1], {}));
}

TEST_F(WineHandover, RefusedStartReturnsTheSystemTextAndKeepsTheFolder) {
    // --remove-installer makes the hook delete the written files before the shell call, so that
    // call fails with file not found. The runner reports status 3 with the system's text, and the
    // updater folder is left in place.
    const RunOutcome outcome = run(0, test::u8path(VELMORA_INSTALL_RECORDER), L"--remove-installer");
    EXPECT_EQ(outcome.status, 3u);
    EXPECT_EQ(outcome.error, os::system_error_text(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(fs::exists(hook_file));
    EXPECT_FALSE(updater_folder().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace velmora::update
