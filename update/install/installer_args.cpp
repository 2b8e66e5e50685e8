/*
 * Builds the command-line text that starts an installer: the argument lists for NSIS and for
 * msiexec in each install mode, the quoting each needs for the arguments forwarded to the
 * relaunched program, and the joining of a list into one string. Arguments arrive as UTF-8 and are
 * quoted in native form.
 */
#include "update/install/installer_args.hpp"

namespace velmora::update {

namespace {

using os::NativeChar;
using os::NativeString;

NativeString ascii(std::string_view text) { return NativeString(text.begin(), text.end()); }

constexpr NativeChar quote = NativeChar('"');
constexpr NativeChar backslash = NativeChar('\\');

}  // namespace

// Every character the rules look at is ASCII, which never occurs inside a multi-unit
// UTF-8 or UTF-16 sequence, so working on code units is working on code points.
NativeString escape_nsis_arg(std::string_view arg) {
    const NativeString text = os::to_native(arg);
    // Quoted when empty, so that it still appears, or when it holds a space, a tab or a '/'.
    const bool enclose = text.empty() || text.find_first_of(ascii(" \t/")) != NativeString::npos;
    NativeString out;
    out.reserve(text.size() + 2);
    if (enclose) out.push_back(quote);
    // Counts the backslashes just written, whose meaning depends on whether a quote follows them.
    std::size_t run = 0;
    for (const NativeChar c : text) {
        if (c == backslash) {
            out.push_back(c);
            ++run;
        } else if (c == quote) {
            // n backslashes before a quote become 2n+1: the n written already, n more and one for
            // the quote, so a\"b becomes a\\\"b.
            out.append(run + 1, backslash);
            out.push_back(quote);
            run = 0;
        } else {
            out.push_back(c);
            run = 0;
        }
    }
    if (enclose) {
        // Trailing backslashes are doubled so the closing quote stays a quote: "C:\my dir\" ends
        // in two backslashes, then the quote.
        out.append(run, backslash);
        out.push_back(quote);
    }
    return out;
}

NativeString escape_msi_arg(std::string_view arg) {
    const NativeString text = os::to_native(arg);
    // An empty argument still appears, as a doubled empty pair.
    if (text.empty()) return ascii("\"\"\"\"");
    if (text.find_first_of(ascii(" \"")) == NativeString::npos) return text;
    NativeString escaped;
    for (const NativeChar c : text) {
        // Each quote becomes four, the doubling applied twice.
        if (c == quote) escaped.append(4, quote);
        else escaped.push_back(c);
    }
    const NativeString pair = ascii("\"\"");
    const std::size_t equals = escaped.find(NativeChar('='));
    // For -name=value only the value is wrapped: "-path=a b" gives -path=""a b"", while "a b"
    // gives ""a b"".
    if (escaped.front() == NativeChar('-') && equals != NativeString::npos) {
        return escaped.substr(0, equals + 1) + pair + escaped.substr(equals + 1) + pair;
    }
    return pair + escaped + pair;
}

NativeString quote_msi_path(const std::filesystem::path& path) { return quote + path.native() + quote; }

NativeString join_args(std::span<const NativeString> args) {
    NativeString out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // One space between items and no quoting of its own; an empty list gives an empty string.
        if (i != 0) out.push_back(NativeChar(' '));
        out += args[i];
    }
    return out;
}

std::vector<NativeString> nsis_installer_args(InstallMode mode, bool relaunch, std::span<const std::string> forwardedArgs,
                                              std::span<const std::string> installerArgs) {
    std::vector<NativeString> args;
    // basicUi gets no mode switch here, and no /R below.
    if (mode == InstallMode::quiet) args.push_back(ascii("/S"));
    if (mode == InstallMode::passive) args.push_back(ascii("/P"));
    args.push_back(ascii("/UPDATE"));
    if (relaunch) {
        if (mode != InstallMode::basicUi) args.push_back(ascii("/R"));
        args.push_back(ascii("/ARGS"));
        for (const std::string& arg : forwardedArgs) args.push_back(escape_nsis_arg(arg));
    }
    // Installer arguments go last and unescaped, unlike the forwarded ones.
    for (const std::string& arg : installerArgs) args.push_back(os::to_native(arg));
    return args;
}

std::vector<NativeString> msi_installer_args(InstallMode mode, bool relaunch, const std::filesystem::path& package,
                                             std::span<const std::string> forwardedArgs,
                                             std::span<const std::string> installerArgs) {
    std::vector<NativeString> args;
    args.push_back(ascii("/i"));
    args.push_back(quote_msi_path(package));
    switch (mode) {
        case InstallMode::basicUi: args.push_back(ascii("/qb+")); break;
        case InstallMode::quiet: args.push_back(ascii("/quiet")); break;
        case InstallMode::passive: args.push_back(ascii("/passive")); break;
    }
    args.push_back(ascii("/promptrestart"));
    for (const std::string& arg : installerArgs) args.push_back(os::to_native(arg));
    if (relaunch) {
        args.push_back(ascii("AUTOLAUNCHAPP=True"));
        std::vector<NativeString> escaped;
        escaped.reserve(forwardedArgs.size());
        for (const std::string& arg : forwardedArgs) escaped.push_back(escape_msi_arg(arg));
        // The forwarded arguments form one quoted value: "a" and "b c" give LAUNCHAPPARGS="a ""b
        // c""".
        args.push_back(ascii("LAUNCHAPPARGS=\"") + join_args(escaped) + quote);
    }
    return args;
}

std::filesystem::path msiexec_program(const std::optional<std::string>& systemRoot) {
    // Without SYSTEMROOT the bare name is returned; "C:\Windows" gives
    // C:\Windows\System32\msiexec.exe.
    if (!systemRoot) return std::filesystem::path(ascii("msiexec.exe"));
    return std::filesystem::path(os::to_native(*systemRoot + "\\System32\\msiexec.exe"));
}

}  // namespace velmora::update
