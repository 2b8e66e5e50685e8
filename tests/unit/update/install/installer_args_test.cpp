/*
 * Checks how arguments are built for the two installer kinds. Each forwarded argument is escaped
 * once for an NSIS command line and once for an msiexec property value. The escaped pieces are
 * then joined into a full list for each InstallMode, and msiexec's path follows the system root.
 * The NSIS form is also split back with split_command_line, and that function's own splitting
 * rules are tested at the end. Expected values are written as UTF-8 and passed through to_native,
 * so the same tables compare against wide strings on Windows and narrow strings elsewhere.
 */
#include "update/install/installer_args.hpp"

#include <gtest/gtest.h>

#include "platform/os/command_line.hpp"
#include "test_support.hpp"

namespace velmora::update {
namespace {

using os::to_native;

// One forwarded argument with its expected NSIS and MSI escapes, all written as UTF-8 text.
struct EscapeCase {
    const char* arg;
    const char* nsis;
    const char* msi;
};

// The forwarded arguments of the hand-over, through both escapers.
const EscapeCase escape_cases[] = {
    {"--minimized", "--minimized", "--minimized"},
    {"C:\\My Files\\doc.txt", "\"C:\\My Files\\doc.txt\"", "\"\"C:\\My Files\\doc.txt\"\""},
    {"a/b", "\"a/b\"", "a/b"},
    {"C:\\Temp dir\\", "\"C:\\Temp dir\\\\\"", "\"\"C:\\Temp dir\\\"\""},
    {"tab\there", "\"tab\there\"", "tab\there"},
    {"-key=a b", "\"-key=a b\"", "-key=\"\"a b\"\""},
    {"-key=a=b c", "\"-key=a=b c\"", "-key=\"\"a=b c\"\""},
    {"key=a b", "\"key=a b\"", "\"\"key=a b\"\""},
    {"-flag", "-flag", "-flag"},
    {"", "\"\"", "\"\"\"\""},
    {"a\"b", "a\\\"b", "\"\"a\"\"\"\"b\"\""},
    {"\"", "\\\"", "\"\"\"\"\"\"\"\""},
    {"say \"hi\"", "\"say \\\"hi\\\"\"", "\"\"say \"\"\"\"hi\"\"\"\"\"\""},
    {"a\\\"b", "a\\\\\\\"b", "\"\"a\\\"\"\"\"b\"\""},
    {"a\\\\b c", "\"a\\\\b c\"", "\"\"a\\\\b c\"\""},
    {"x\\\\ y\\\\", "\"x\\\\ y\\\\\\\\\"", "\"\"x\\\\ y\\\\\"\""},
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"\xF0\x9F\x98\x80 \xE5\xBD\xB1", "\"\xF0\x9F\x98\x80 \xE5\xBD\xB1\"", "\"\"\xF0\x9F\x98\x80 \xE5\xBD\xB1\"\""},
    {"bad\xFF", "bad\xEF\xBF\xBD", "bad\xEF\xBF\xBD"},
};

// Example: `C:\Temp dir\` becomes `"C:\Temp dir\\"` for NSIS, where the trailing backslash is
// doubled because a quote follows it. For MSI it becomes `""C:\Temp dir\""`, where quotes are
// doubled and backslashes are left alone. The streamed prefix tells which escaper failed.
TEST(InstallerArgs, EscapersFollowTheWindowsRules) {
    for (const EscapeCase& c : escape_cases) {
        EXPECT_EQ(escape_nsis_arg(c.arg), to_native(c.nsis)) << "nsis: " << c.arg;
        EXPECT_EQ(escape_msi_arg(c.arg), to_native(c.msi)) << "msi: " << c.arg;
    }
}

// On Windows NativeString is wide, so the four UTF-8 bytes become two UTF-16 code units; elsewhere
// the bytes pass through unchanged.
TEST(InstallerArgs, NonBmpCharacterIsOneSurrogatePairOnWindows) {
    const os::NativeString escaped = escape_nsis_arg("\xF0\x9F\x98\x80");
#ifdef _WIN32
    EXPECT_EQ(escaped, std::wstring(L"\xD83D\xDE00"));
#else
    EXPECT_EQ(escaped, "\xF0\x9F\x98\x80");
#endif
}

// The NSIS form is meant for the Windows argument parser: it must give back the argument.
TEST(InstallerArgs, NsisFormRoundTripsThroughTheCommandLineSplit) {
    for (const EscapeCase& c : escape_cases) {
        // The row holding byte 0xFF is skipped because its escaped form holds other bytes than its
        // input, so no split could give the input back.
        if (std::string_view(c.arg).find('\xFF') != std::string_view::npos) continue;
        const os::NativeString escaped = escape_nsis_arg(c.arg);
        const auto split = os::split_command_line(os::NativeStringView(escaped));
        // Each escape must split into exactly one argument, the empty argument included.
        ASSERT_EQ(split.size(), 1u) << c.arg;
        EXPECT_EQ(split[0], to_native(c.arg));
    }
}

TEST(InstallerArgs, JoinAndQuote) {
    // join_args puts one space between items and quotes nothing. An empty item therefore leaves
    // two spaces, and `b c` stays bare, because quoting belongs to the escapers.
    EXPECT_EQ(join_args(std::vector<os::NativeString>{}), to_native(""));
    EXPECT_EQ(join_args(std::vector{to_native("a"), to_native(""), to_native("b c")}), to_native("a  b c"));
    // quote_msi_path only wraps the path in quotes; quotes inside the path are kept as they are.
    EXPECT_EQ(quote_msi_path(test::u8path("C:\\My \"Apps\"\\x.msi")), to_native("\"C:\\My \"Apps\"\\x.msi\""));
}

struct ArgsCase {
    InstallMode mode;
    std::vector<std::string> forwarded;
    std::vector<std::string> installerArgs;
    const char* nsis;
    const char* msi;  // the package is P
};

// In the NSIS lists, passive gives /P, quiet gives /S and basicUi gives neither, and /R comes only
// with passive and quiet. Forwarded arguments follow /ARGS with NSIS escaping, and installer
// arguments come after them unescaped. In the MSI lists, installer arguments sit after
// /promptrestart, and the forwarded ones are MSI-escaped, joined and quoted: {"-key=a b", ""}
// gives LAUNCHAPPARGS="-key=""a b"" """"".
TEST(InstallerArgs, ListsForEveryModeAndPlacement) {
    const std::vector<std::string> two = {"--minimized", "C:\\My Files\\doc.txt"};
    const std::vector<std::string> dir = {"/D=C:\\App"};
    const ArgsCase cases[] = {
        {InstallMode::passive, {}, {}, "/P /UPDATE /R /ARGS",
         "/i \"P\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
        {InstallMode::quiet, {}, {}, "/S /UPDATE /R /ARGS",
         "/i \"P\" /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
        {InstallMode::basicUi, {}, {}, "/UPDATE /ARGS",
         "/i \"P\" /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
        {InstallMode::passive, two, {}, "/P /UPDATE /R /ARGS --minimized \"C:\\My Files\\doc.txt\"",
         "/i \"P\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--minimized \"\"C:\\My Files\\doc.txt\"\"\""},
        {InstallMode::passive, {"--minimized"}, dir, "/P /UPDATE /R /ARGS --minimized /D=C:\\App",
         "/i \"P\" /passive /promptrestart /D=C:\\App AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--minimized\""},
        {InstallMode::basicUi, {"-key=a b", ""}, dir, "/UPDATE /ARGS \"-key=a b\" \"\" /D=C:\\App",
         "/i \"P\" /qb+ /promptrestart /D=C:\\App AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"-key=\"\"a b\"\" \"\"\"\"\""},
    };
    for (const ArgsCase& c : cases) {
        // The true argument turns on the forwarding that the next test turns off.
        EXPECT_EQ(join_args(nsis_installer_args(c.mode, true, c.forwarded, c.installerArgs)), to_native(c.nsis));
        EXPECT_EQ(join_args(msi_installer_args(c.mode, true, test::u8path("P"), c.forwarded, c.installerArgs)),
                  to_native(c.msi));
    }
}

TEST(InstallerArgs, WithoutRelaunchNothingIsForwarded) {
    const std::vector<std::string> forwarded = {"--minimized"};
    // With false, /R, /ARGS and both launch properties disappear, and the forwarded arguments are
    // dropped.
    EXPECT_EQ(join_args(nsis_installer_args(InstallMode::passive, false, forwarded, {})), to_native("/P /UPDATE"));
    EXPECT_EQ(join_args(msi_installer_args(InstallMode::passive, false, test::u8path("P"), forwarded, {})),
              to_native("/i \"P\" /passive /promptrestart"));
}

TEST(InstallerArgs, MsiexecFollowsSystemRoot) {
    EXPECT_EQ(msiexec_program(std::string("C:\\Windows")).native(), to_native("C:\\Windows\\System32\\msiexec.exe"));
    // Without a system root, only the bare file name is given.
    EXPECT_EQ(msiexec_program(std::nullopt).native(), to_native("msiexec.exe"));
}

// The cases pin the splitting rules. 2n backslashes before a quote give n backslashes and the
// quote toggles quoting; 2n+1 give n backslashes and a literal quote, so `a\\\"b` yields `a\"b`.
// Inside quotes, a doubled quote gives a literal quote and ends the quoted part, so `"a""b c"`
// yields `a"b` and `c`. The last case shows an MSI property value splitting at its inner space.
TEST(CommandLine, SplitsAsWindowsDoes) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"a  b\tc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"a\\\\b", {"a\\\\b"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"a\"\"b c\"", {"a\"b", "c"}},
        {"a\"\"b", {"ab"}},
        {"a\"\"\"b c", {"a\"b", "c"}},
        {"\"x \"\"y\"\"\" c", {"x \"y\"", "c"}},
        {"LAUNCHAPPARGS=\"--minimized \"\"C:\\My Files\\doc.txt\"\"\"",
         {"LAUNCHAPPARGS=--minimized \"C:\\My", "Files\\doc.txt\""}},
    };
    for (const Case& c : cases) {
        // The narrow string_view overload is used on every platform, so these tables stay plain
        // UTF-8.
        EXPECT_EQ(os::split_command_line(std::string_view(c.text)), c.args) << c.text;
    }
}

}  // namespace
}  // namespace velmora::update
