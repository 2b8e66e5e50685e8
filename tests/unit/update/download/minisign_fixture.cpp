/*
 * Builds the shared minisign test data once per process: a temporary folder, two key pairs, a
 * fixed release payload, an empty file and several signatures made with the minisign program.
 * minisign_fixture() returns that data. minisign_accepts() asks the same program to verify a given
 * key, signature and payload, so tests can compare the updater's verdict with it. The remaining
 * helpers convert between bytes and text and split or join lines.
 */
#include "minisign_fixture.hpp"

#include <sodium.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace velmora::test {

namespace fs = std::filesystem;

namespace {

using testing::file_read;
using testing::file_write;
using testing::minisign_program;

// mkdtemp replaces the trailing XXXXXX in place, so the edited pattern is the created folder's
// path. An unset or empty TMPDIR falls back to /tmp.
fs::path folder_make() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-minisign-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

KeyPair key_generate(const fs::path& folder, const std::string& name) {
    const auto key = testing::minisign_key(folder / (name + ".pub"), folder / (name + ".key"));
    return {key.pubText, key.secret};
}

SignedFile file_sign(const fs::path& folder, const KeyPair& key, const fs::path& file, const std::string& comment,
                     bool legacy) {
    // The counter gives each signature its own file name, so a later signature never overwrites an
    // earlier one.
    static int counter = 0;
    const fs::path sig = folder / ("sig-" + std::to_string(++counter) + ".minisig");
    return {testing::minisign_sign({{}, key.secret, key.pub}, file, sig, {comment, legacy})};
}

// Removes the folder and all it holds when the owning static is destroyed at exit. Errors go into
// an ignored error_code, so the destructor does not throw.
struct FolderOwner {
    fs::path path;
    ~FolderOwner() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The function-local static creates the folder on first use only; every later call gets the same
// folder.
FolderOwner& folder_owner() {
    static FolderOwner owner{folder_make()};
    return owner;
}

MinisignFixture fixture_make() {
    MinisignFixture f;
    f.folder = folder_owner().path;
    f.key = key_generate(f.folder, "release");
    f.otherKey = key_generate(f.folder, "other");

    // 100 * 1024 + 7 = 102407 bytes, filled by randombytes_buf_deterministic from a fixed seed, so
    // the payload is identical on every run.
    f.release.resize(100 * 1024 + 7);
    const unsigned char seed[randombytes_SEEDBYTES] = {7};
    randombytes_buf_deterministic(f.release.data(), f.release.size(), seed);
    const fs::path release = f.folder / "Velmora_1.1.0_x64-setup.exe.zip";
    file_write(release, bytes_text(f.release));
    const fs::path empty = f.folder / "empty.exe";
    file_write(empty, "");

    // 57 bytes, so that each .minisig is 319 bytes long and its base64 ends in "==".
    f.trustedComment = "timestamp:1700000000\tfile:Velmora_1.1.0_x64-setup.exe.zip";
    // The signatures cover the release in prehashed and legacy form, the release under the other
    // key, and the empty file in both forms, all with the same trusted comment.
    f.prehashed = file_sign(f.folder, f.key, release, f.trustedComment, false);
    f.legacy = file_sign(f.folder, f.key, release, f.trustedComment, true);
    f.otherPrehashed = file_sign(f.folder, f.otherKey, release, f.trustedComment, false);
    f.emptyPrehashed = file_sign(f.folder, f.key, empty, f.trustedComment, false);
    f.emptyLegacy = file_sign(f.folder, f.key, empty, f.trustedComment, true);
    return f;
}

}  // namespace

const MinisignFixture& minisign_fixture() {
    // Built once, on the first call, and shared by every test after that.
    static const MinisignFixture fixture = fixture_make();
    return fixture;
}

bool minisign_accepts(const std::string& pub, const std::string& minisig, const Bytes& release) {
    // The atomic counter gives each check its own file stem, so no call reuses another call's
    // files.
    static std::atomic<int> counter = 0;
    const std::string stem = "check-" + std::to_string(++counter);
    const fs::path folder = minisign_fixture().folder;
    file_write(folder / (stem + ".pub"), pub);
    file_write(folder / (stem + ".minisig"), minisig);
    file_write(folder / (stem + ".bin"), bytes_text(release));
    // -V verifies and -q quiets output; only exit status 0 counts as acceptance.
    return program_run({minisign_program, "-V", "-q", "-p", (folder / (stem + ".pub")).string(), "-x",
                        (folder / (stem + ".minisig")).string(), "-m", (folder / (stem + ".bin")).string()}) == 0;
}

std::string base64_decode_reference(std::string_view text) {
    // Decoded output is never longer than its base64 text, so text.size() bytes is enough room.
    // The final length is the one libsodium reports.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    // Uses the standard alphabet with padding and no ignored characters; any failure throws and
    // quotes the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("not base64: " + std::string(text));
    out.resize(length);
    return out;
}

// Splits on line feeds only and drops them. A trailing line feed adds no empty last line, but an
// empty line in between is kept, so "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> lines_split(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// Appends end after every line, the last one included, so joining split lines with "\n" restores
// text that ended in a line feed.
std::string lines_join(const std::vector<std::string>& lines, std::string_view end) {
    std::string text;
    for (const auto& line : lines) text.append(line).append(end);
    return text;
}

// Byte-for-byte conversions between Bytes and text, in both directions.
std::string bytes_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
Bytes text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace velmora::test
