/*
 * Makes minisign keys and signatures for tests by running the minisign tool, alongside small file
 * and base64 helpers. program_run spawns a program and waits for its exit status. minisign_key and
 * minisign_sign build minisign's arguments, throw on a non-zero status, and return the key or
 * signature file as it was read back.
 */
#include "tests/support/minisign_tool.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace velmora::testing {

namespace fs = std::filesystem;

int program_run(const std::vector<std::string>& args, bool show_errors) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!show_errors) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // argv[0] is used as a path and is not searched for in PATH; stderr stays the test's own when
    // show_errors is set.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // -1 stands for a failed spawn, a failed wait, or a child ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string file_read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void file_write(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string base64_encode(std::string_view bytes) {
    // The encoded length counts the terminating NUL: 3 bytes give 4 characters plus 1, and
    // pop_back leaves 4.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

namespace {

void minisign_must_run(const std::vector<std::string>& args) {
    // args.at(1) is the mode flag, such as -G or -S, which names the step that failed.
    if (program_run(args) != 0) throw std::runtime_error("minisign failed: " + args.at(1));
}

}  // namespace

MinisignKey minisign_key(const fs::path& pub, const fs::path& secret) {
    // -W makes the secret key without a password, so signing never waits on a prompt while stdin
    // is /dev/null.
    minisign_must_run({minisign_program, "-G", "-W", "-p", pub.string(), "-s", secret.string()});
    return {pub, secret, file_read(pub)};
}

std::string minisign_sign(const MinisignKey& key, const fs::path& file, const fs::path& signature,
                          const SignOptions& options) {
    std::vector<std::string> args{minisign_program, "-S", "-W", "-s", key.secret.string(), "-m", file.string(),
                                  "-x", signature.string()};
    if (!options.trustedComment.empty()) args.insert(args.end(), {"-t", options.trustedComment});
    // -l asks minisign for a legacy signature.
    if (options.legacy) args.push_back("-l");
    minisign_must_run(args);
    // Returns the signature file exactly as minisign wrote it.
    return file_read(signature);
}

}  // namespace velmora::testing
