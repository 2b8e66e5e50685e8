// The hand-over through the real path: a stand-in installer (a shell script) records
// its argv. Success ends the process, so each hand-over runs in a forked child.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "handover_cases.hpp"
#include "platform/os/shell_execute.hpp"
#include "test_support.hpp"
#include "tests/support/handover_child.hpp"

namespace velmora::update {
namespace {

namespace fs = std::filesystem;
using testing::ChildOutcome;
using testing::recorder_script;
using testing::run_in_child;
using testing::wait_for_record;

fs::path only_updater_folder(const fs::path& temp) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temp)) {
        if (entry.path().filename().string().starts_with("Velmora-1.0.1-updater-")) found.push_back(entry.path());
    }
    return found.size() == 1 ? found[0] : fs::path();
}

class PosixHandover : public ::testing::TestWithParam<test::HandoverCase> {
protected:
    // Runs `body` in a forked child whose installer records into `record`.
    ChildOutcome in_child(const std::function<std::string()>& body) const {
        return run_in_child([&] {
            ::setenv("VELMORA_RECORD_FILE", record.c_str(), 1);  // the child's own environment
            return body();
        });
    }

    test::PrivateFolder temp;
    test::PrivateFolder work;
    const fs::path record = work.path() / "argv";
    const fs::path hook_marker = work.path() / "hook-ran";
};

TEST_P(PosixHandover, InstallerReceivesWhatWindowsWouldPass) {
    const test::HandoverCase& c = GetParam();
    InstallRequest r = test::handover_request(c, {.temp = temp.path(), .systemRoot = std::nullopt});
    r.beforeExit = std::make_shared<const std::function<void()>>([this] { std::ofstream(hook_marker) << "ran"; });

    std::vector<std::uint8_t> release;
    fs::path msiexec;
    if (c.format == InstallerFormat::nsis) {
        release = test::read_bytes(test::u8path(VELMORA_ZIP_CASES) / "recorder.zip");
    } else {
        release = test::bytes_of(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "package");
        // SYSTEMROOT + "\System32\msiexec.exe" is one file name here.
        const fs::path root = work.path() / "sysroot";
        msiexec = work.path() / "sysroot\\System32\\msiexec.exe";
        std::ofstream(msiexec) << recorder_script;
        ::chmod(msiexec.c_str(), 0755);
        r.folders.systemRoot = root.string();
    }

    const ChildOutcome outcome = in_child([&] {
        const auto result = install_update(r, release);
        return result ? std::string("returned success") : result.error().text();
    });
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    EXPECT_TRUE(fs::exists(hook_marker));

    std::vector<std::string> argv = wait_for_record(record);
    ASSERT_FALSE(argv.empty());
    const fs::path folder = only_updater_folder(temp.path());
    ASSERT_FALSE(folder.empty());
    std::vector<std::string> expected = c.argv;
    if (c.format == InstallerFormat::nsis) {
        EXPECT_EQ(argv[0], (folder / "setup.exe").string());
    } else {
        EXPECT_EQ(argv[0], msiexec.string());
        for (std::string& arg : expected) {
            if (arg == test::package_marker) arg = (folder / "Velmora-1.0.1-installer.msi").string();
        }
    }
    argv.erase(argv.begin());
    EXPECT_EQ(argv, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PosixHandover, ::testing::ValuesIn(test::handover_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosixHandover, RefusedStartReturnsTheSystemTextAndKeepsTheFolder) {
    InstallRequest r = test::handover_request(test::handover_cases()[0], {.temp = temp.path(), .systemRoot = {}});
    // The installer disappears between its writing and the shell call.
    r.beforeExit = std::make_shared<const std::function<void()>>([this] {
        fs::remove(only_updater_folder(temp.path()) / "setup.exe");
        std::ofstream(hook_marker) << "ran";
    });
    const auto release = test::read_bytes(test::u8path(VELMORA_ZIP_CASES) / "recorder.zip");
    const ChildOutcome outcome = in_child([&] {
        const auto result = install_update(r, release);
        return result ? std::string("returned success") : "error:" + result.error().text();
    });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.message, std::string("error:") + std::strerror(ENOENT));
    EXPECT_TRUE(fs::exists(hook_marker));
    const fs::path folder = only_updater_folder(temp.path());
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::exists(folder / "tools" / "readme.txt"));
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(PosixHandover, FailedWriteRemovesTheInstallerButKeepsTheFolder) {
    const InstallRequest r = test::handover_request(test::handover_cases()[0], {.temp = temp.path(), .systemRoot = {}});
    const ChildOutcome outcome = in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<std::uint8_t> bytes(8192, 0x90);
        bytes[0] = 'M';
        bytes[1] = 'Z';
        const auto result = write_installer_file(r, bytes, ".exe");
        return result ? std::string("written") : result.error().text();
    });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.message, std::strerror(EFBIG));
    const fs::path folder = only_updater_folder(temp.path());
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(ShellExecute, SplitsParametersAndGivesTheRunBit) {
    test::PrivateFolder work;
    const fs::path program = work.path() / "installer.exe";
    const fs::path record = work.path() / "argv";
    std::ofstream(program) << recorder_script;
    ::chmod(program.c_str(), 0644);
    const ChildOutcome started = run_in_child([&] {
        ::setenv("VELMORA_RECORD_FILE", record.c_str(), 1);
        const auto result = os::shell_execute(program, "/P  \"a b\" c\\\\\"d e\" \"\"", "open", os::show_normal_window);
        return result ? std::string("started") : result.error().text();
    });
    ASSERT_EQ(started.message, "started");
    EXPECT_EQ(wait_for_record(record), (std::vector<std::string>{program.string(), "/P", "a b", "c\\d e", ""}));
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0744u);

    const auto missing = os::shell_execute(work.path() / "gone.exe", "", "open", os::show_normal_window);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), std::strerror(ENOENT));
}

}  // namespace
}  // namespace velmora::update
