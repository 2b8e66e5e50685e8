// Keys and signatures made by Debian's minisign tool, for tests and benchmarks that
// check our verification against the real thing. Failures throw std::runtime_error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

inline constexpr const char* minisign_program = "/usr/bin/minisign";

// Runs args[0] (a path; no shell) with stdin and stdout on /dev/null, and stderr too
// unless `show_errors`; returns its exit status, or -1 when it did not exit.
int program_run(const std::vector<std::string>& args, bool show_errors = false);

std::string file_read(const std::filesystem::path& path);
void file_write(const std::filesystem::path& path, std::string_view bytes);

// Standard base64 by libsodium, so that cases are not built with the code under test.
std::string base64_encode(std::string_view bytes);

struct MinisignKey {
    std::filesystem::path pub;
    std::filesystem::path secret;
    std::string pubText;  // the .pub file as the tool wrote it
};

// minisign -G -W: a key without a password, written to `pub` and `secret`.
MinisignKey minisign_key(const std::filesystem::path& pub, const std::filesystem::path& secret);

struct SignOptions {
    std::string trustedComment{};  // empty: the tool's own
    bool legacy = false;           // the format that signs the file itself, not its hash
};

// minisign -S -W over `file` into `signature`; returns the .minisig text.
std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file,
                          const std::filesystem::path& signature, const SignOptions& options = {});

}  // namespace velmora::testing
