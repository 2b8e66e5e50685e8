// Hand-overs whose installer records the arguments it receives. The expected lists are
// what Windows' own parser (CommandLineToArgvW) makes of the parameters, so the same
// table serves the POSIX stand-in and the real shell under Wine.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "update/install/install_update.hpp"

namespace velmora::test {

inline constexpr const char* package_marker = "{package}";

struct HandoverCase {
    const char* name;
    update::InstallerFormat format;
    update::InstallMode mode;
    std::vector<std::string> forwarded;      // processArgs after the program
    std::vector<std::string> installerArgs;
    std::vector<std::string> argv;           // after the program; package_marker is the MSI package
};

inline std::vector<HandoverCase> handover_cases() {
    using update::InstallerFormat;
    using update::InstallMode;
    const std::vector<std::string> two = {"--minimized", "C:\\My Files\\doc.txt"};
    const std::vector<std::string> tricky = {
        "a/b", "C:\\Temp dir\\", "", "say \"hi\"", "a\\\"b", "\xF0\x9F\x98\x80 \xE5\xBD\xB1", "-key=a b"};
    std::vector<std::string> tricky_nsis = {"/S", "/UPDATE", "/R", "/ARGS"};
    tricky_nsis.insert(tricky_nsis.end(), tricky.begin(), tricky.end());
    tricky_nsis.push_back("/D=C:\\App");
    return {
        {"NsisWithoutArguments", InstallerFormat::nsis, InstallMode::passive, {}, {}, {"/P", "/UPDATE", "/R", "/ARGS"}},
        {"NsisForwardsTwoArguments", InstallerFormat::nsis, InstallMode::passive, two, {},
         {"/P", "/UPDATE", "/R", "/ARGS", "--minimized", "C:\\My Files\\doc.txt"}},
        {"NsisQuietKeepsEveryArgument", InstallerFormat::nsis, InstallMode::quiet, tricky, {"/D=C:\\App"}, tricky_nsis},
        {"NsisBasicUi", InstallerFormat::nsis, InstallMode::basicUi, {"--minimized"}, {}, {"/UPDATE", "/ARGS", "--minimized"}},
        {"MsiWithoutArguments", InstallerFormat::msi, InstallMode::passive, {}, {},
         {"/i", package_marker, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS="}},
        // msiexec reads its properties itself; the generic parser splits the value apart.
        {"MsiQuietWithInstallerArgs", InstallerFormat::msi, InstallMode::quiet, two, {"/D=C:\\App"},
         {"/i", package_marker, "/quiet", "/promptrestart", "/D=C:\\App", "AUTOLAUNCHAPP=True",
          "LAUNCHAPPARGS=--minimized \"C:\\My", "Files\\doc.txt\""}},
        {"MsiBasicUi", InstallerFormat::msi, InstallMode::basicUi, {"-key=a b", "", "a/b"}, {},
         {"/i", package_marker, "/qb+", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=-key=\"a", "b",
          "\" a/b"}},
    };
}

inline void PrintTo(const HandoverCase& c, std::ostream* out) { *out << c.name; }

// The case's request, writing into `folders`.
inline update::InstallRequest handover_request(const HandoverCase& c, update::HandoverFolders folders) {
    update::InstallRequest r;
    r.appName = "Velmora";
    r.version = "1.0.1";
    r.mode = c.mode;
    r.forwardedArgs = c.forwarded;
    r.installerArgs = c.installerArgs;
    r.folders = std::move(folders);
    return r;
}

}  // namespace velmora::test
