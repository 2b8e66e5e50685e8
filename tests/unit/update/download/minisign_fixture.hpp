// Keys and signatures made by Debian's minisign tool, once per test process, in a
// private temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/minisign_tool.hpp"

namespace velmora::test {

using Bytes = std::vector<std::uint8_t>;

struct SignedFile {
    std::string minisig;  // the .minisig file as the tool wrote it
};

struct KeyPair {
    std::string pub;  // the .pub file as the tool wrote it
    std::filesystem::path secret;
};

struct MinisignFixture {
    std::filesystem::path folder;
    KeyPair key;
    KeyPair otherKey;
    Bytes release;
    std::string trustedComment;
    SignedFile prehashed;       // release, signed with key
    SignedFile legacy;          // release, signed with key in the legacy format
    SignedFile otherPrehashed;  // release, signed with otherKey
    SignedFile emptyPrehashed;  // the empty file, signed with key
    SignedFile emptyLegacy;
};

const MinisignFixture& minisign_fixture();

using testing::program_run;

// The reference's own verdict: minisign -V over the given texts.
bool minisign_accepts(const std::string& pub, const std::string& minisig, const Bytes& release);

// libsodium's codec, so that cases are not built with the code under test.
using testing::base64_encode;
std::string base64_decode_reference(std::string_view text);

std::vector<std::string> lines_split(std::string_view text);               // at LF, keeping no LF
std::string lines_join(const std::vector<std::string>& lines, std::string_view end = "\n");

std::string bytes_text(const Bytes& bytes);
Bytes text_bytes(std::string_view text);

}  // namespace velmora::test
