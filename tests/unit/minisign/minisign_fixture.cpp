/*
 * Builds minisign keys, a release file and signatures on first use by running the minisign program
 * in a temporary folder, and provides helpers that tests use to check results against them. The
 * folder is made once by a static owner whose destructor removes it at exit. The fixture, also a
 * function-local static, is built after the owner, so it is destroyed first and its paths stay
 * valid while tests run. program_run spawns a process with its standard streams on /dev/null and
 * returns its exit code. minisign_accepts writes a key, a signature and data under fresh names and
 * asks minisign to verify them. The remaining helpers do base64 through libsodium and split or
 * join lines.
 */
#include "minisign_fixture.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

// The current process environment, passed unchanged to every spawned program.
extern char** environ;

namespace velmora::test {

namespace fs = std::filesystem;

namespace {

// An absolute path, because posix_spawn, unlike posix_spawnp, does not search PATH.
constexpr const char* minisign_program = "/usr/bin/minisign";

// Truncates any existing file. A failed open or write throws with the path in the message.
void file_write(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Reads the whole file as raw bytes.
std::string file_read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path folder_make() {
    const char* tmp = std::getenv("TMPDIR");
    // Uses TMPDIR only when it is set and non-empty; mkdtemp replaces the trailing XXXXXX in
    // place.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-minisign-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void program_must_run(const std::vector<std::string>& args) {
    // args.at(1) is the minisign mode flag ("-G" or "-S"), so the message names the step that
    // failed.
    if (program_run(args) != 0) throw std::runtime_error("minisign failed: " + args.at(1));
}

KeyPair key_generate(const fs::path& folder, const std::string& name) {
    const fs::path pub = folder / (name + ".pub");
    const fs::path sec = folder / (name + ".key");
    // -W writes the secret key without a password, so signing needs no input; stdin is /dev/null.
    program_must_run({minisign_program, "-G", "-W", "-p", pub.string(), "-s", sec.string()});
    // Returns the public key's text and the secret key's path.
    return {file_read(pub), sec};
}

SignedFile file_sign(const fs::path& folder, const KeyPair& key, const fs::path& file, const std::string& comment,
                     bool legacy) {
    // Numbers the output files sig-1.minisig, sig-2.minisig and so on, so no signature overwrites
    // another.
    static int counter = 0;
    const fs::path sig = folder / ("sig-" + std::to_string(++counter) + ".minisig");
    std::vector<std::string> args{minisign_program, "-S", "-W", "-s", key.secret.string(), "-m",
                                  file.string(),    "-x", sig.string(), "-t", comment};
    // -l asks for the legacy signature form; without it the signature is prehashed.
    if (legacy) args.push_back("-l");
    program_must_run(args);
    return {file_read(sig)};
}

// Removes the whole temporary folder on destruction and ignores any error from the removal.
struct FolderOwner {
    fs::path path;
    ~FolderOwner() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

FolderOwner& folder_owner() {
    static FolderOwner owner{folder_make()};
    return owner;
}

MinisignFixture fixture_make() {
    MinisignFixture f;
    f.folder = folder_owner().path;
    f.key = key_generate(f.folder, "release");
    f.otherKey = key_generate(f.folder, "other");

    // 100 * 1024 + 7 = 102407 bytes. Filling them from a fixed seed gives the same content on
    // every run.
    f.release.resize(100 * 1024 + 7);
    const unsigned char seed[randombytes_SEEDBYTES] = {7};
    randombytes_buf_deterministic(f.release.data(), f.release.size(), seed);
    const fs::path release = f.folder / "Velmora_1.1.0_x64-setup.exe.zip";
    file_write(release, bytes_text(f.release));
    // An empty file is also signed in both forms.
    const fs::path empty = f.folder / "empty.exe";
    file_write(empty, "");

    // 57 bytes, so that each .minisig is 319 bytes long and its base64 ends in "==".
    f.trustedComment = "timestamp:1700000000\tfile:Velmora_1.1.0_x64-setup.exe.zip";
    // Five signatures: prehashed and legacy over the release, one by the other key, and prehashed
    // and legacy over the empty file.
    f.prehashed = file_sign(f.folder, f.key, release, f.trustedComment, false);
    f.legacy = file_sign(f.folder, f.key, release, f.trustedComment, true);
    f.otherPrehashed = file_sign(f.folder, f.otherKey, release, f.trustedComment, false);
    f.emptyPrehashed = file_sign(f.folder, f.key, empty, f.trustedComment, false);
    f.emptyLegacy = file_sign(f.folder, f.key, empty, f.trustedComment, true);
    return f;
}

}  // namespace

// Built on the first call, together with the folder, and shared by all callers.
const MinisignFixture& minisign_fixture() {
    static const MinisignFixture fixture = fixture_make();
    return fixture;
}

// The argv pointers point into args' strings, which outlive the spawned call.
int program_run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns an error number rather than setting errno; any non-zero value is
    // reported as -1.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal, rather than by exiting, also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The atomic counter gives each call distinct file names. The files stay in the shared folder
// until it is removed at exit. Only exit code 0 counts as acceptance.
bool minisign_accepts(const std::string& pub, const std::string& minisig, const Bytes& release) {
    static std::atomic<int> counter = 0;
    const std::string stem = "check-" + std::to_string(++counter);
    const fs::path folder = minisign_fixture().folder;
    file_write(folder / (stem + ".pub"), pub);
    file_write(folder / (stem + ".minisig"), minisig);
    file_write(folder / (stem + ".bin"), bytes_text(release));
    return program_run({minisign_program, "-V", "-q", "-p", (folder / (stem + ".pub")).string(), "-x",
                        (folder / (stem + ".minisig")).string(), "-m", (folder / (stem + ".bin")).string()}) == 0;
}

std::string base64_encode(std::string_view bytes) {
    // The encoded length counts a terminating NUL: 57 bytes encode to 76 characters, so the buffer
    // is 77.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

std::string base64_decode_reference(std::string_view text) {
    // The text's length is always at least the decoded length, so this buffer is large enough.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    // Passing nullptr for the ignored characters means any character outside the alphabet,
    // including a newline, makes the text invalid.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("not base64: " + std::string(text));
    out.resize(length);
    return out;
}

// "a\nb\n" and "a\nb" both give {"a", "b"}, "\n" gives {""}, and empty text gives no lines.
std::vector<std::string> lines_split(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// end follows every line, the last included: ({"a", "b"}, "\n") gives "a\nb\n".
std::string lines_join(const std::vector<std::string>& lines, std::string_view end) {
    std::string text;
    for (const auto& line : lines) text.append(line).append(end);
    return text;
}

// Byte-for-byte conversions between Bytes and std::string.
std::string bytes_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
Bytes text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace velmora::test
