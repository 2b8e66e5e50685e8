/*
 * Tests the minisign key and signature readers and the update signature check against keys and
 * signatures made by the reference tool, so the expected bytes come from the tool's own files and
 * not from the code under test. Helpers split a fixture text into lines, decode one line with the
 * reference codec, edit its bytes and encode it again, which turns real files into malformed or
 * relabelled variants. Each table pairs an input with the exact error text its result should
 * carry, where an empty text means success. Later tests feed the streaming check chunk by chunk
 * and call the lower-level verify_minisign directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "minisign_fixture.hpp"
#include "update/download/minisign.hpp"
#include "update/download/update_signature.hpp"

namespace velmora::update {
namespace {

using test::base64_decode_reference;
using test::base64_encode;
using test::Bytes;
using test::lines_join;
using test::lines_split;

// Rows compare these texts as exact strings, so any change to the messages under test must be made
// here too.
constexpr const char* encoding_error = "Invalid encoding in minisign data";
constexpr const char* verification_error = "The signature verification failed";
constexpr const char* different_key_error = "The signature was created with a different key than the one provided";
constexpr const char* unsupported_error = "This signature algorithm is not supported by this implementation";

// All tests share the one fixture, which is built once per test process, so they read the same
// keys and signatures.
const test::MinisignFixture& fixture() { return test::minisign_fixture(); }

// Lines are joined again with the default LF after each one, so the result always ends in LF even
// when the input had no final line end; at() throws if the text has fewer lines than index + 1.
std::string line_replace(const std::string& text, std::size_t index, const std::string& line) {
    auto lines = lines_split(text);
    lines.at(index) = line;
    return lines_join(lines);
}

// Decodes line `index`, lets `edit` change its bytes, and encodes it again.
std::string line_bytes_edit(const std::string& text, std::size_t index, const std::function<void(std::string&)>& edit) {
    // The reference decoder reads the line, so a row's bytes never depend on the base64 code under
    // test; the edited bytes are encoded again as a single line.
    std::string bytes = base64_decode_reference(lines_split(text).at(index));
    edit(bytes);
    return line_replace(text, index, base64_encode(bytes));
}

// The decoded second line of a key file starts with two algorithm bytes, then the 8-byte key id,
// then the public key from byte 10, as ReadsTheToolsPublicKey checks.
std::string key_id(const std::string& pub) { return base64_decode_reference(lines_split(pub).at(1)).substr(2, 8); }

// Success maps to an empty string, so a table row can hold "" for a good input and both outcomes
// are compared with one EXPECT_EQ.
std::string error_text(const auto& result) { return result ? std::string() : result.error().text(); }

TEST(MinisignKeyText, ReadsTheToolsPublicKey) {
    const auto key = parse_minisign_key(fixture().key.pub);
    ASSERT_TRUE(key) << key.error().text();
    const std::string line2 = base64_decode_reference(lines_split(fixture().key.pub).at(1));
    EXPECT_EQ(key->untrustedComment, lines_split(fixture().key.pub).at(0));
    // The tool's own key carries the algorithm bytes "Ed".
    EXPECT_EQ(std::string(key->algorithm.begin(), key->algorithm.end()), "Ed");
    EXPECT_EQ(std::string(key->keyId.begin(), key->keyId.end()), line2.substr(2, 8));
    EXPECT_EQ(std::string(key->publicKey.begin(), key->publicKey.end()), line2.substr(10));
}

// The key line decodes to 42 bytes (2 algorithm, 8 id, 32 key), so both 41 and 43 are rejected. A
// second algorithm byte of 'D' is accepted, but a lowercase 'e' in either position is unsupported.
// A CR is tolerated only directly before LF: a lone final CR, a doubled CR or a trailing space on
// the key line is an encoding error.
TEST(MinisignKeyText, ChecksLinesLengthAndAlgorithm) {
    const std::string pub = fixture().key.pub;
    const auto lines = lines_split(pub);
    const std::pair<std::string, std::string> cases[] = {
        {lines_join(lines, "\r\n"), ""},
        {lines.at(0) + "\n" + lines.at(1), ""},  // no final line end
        {lines_join({"", lines.at(1)}), ""},     // empty comment
        {pub + "anything\n", ""},                // later lines are ignored
        {line_bytes_edit(pub, 1, [](std::string& b) { b[1] = 'D'; }), ""},
        {"", encoding_error},
        {lines.at(0) + "\n", encoding_error},
        {line_bytes_edit(pub, 1, [](std::string& b) { b.pop_back(); }), encoding_error},  // 41 bytes
        {line_bytes_edit(pub, 1, [](std::string& b) { b.push_back('x'); }), encoding_error},
        {line_replace(pub, 1, lines.at(1) + " "), encoding_error},
        {lines.at(0) + "\n" + lines.at(1) + "\r", encoding_error},  // a CR is only dropped before LF
        {lines_join(lines, "\r\r\n"), encoding_error},
        {line_bytes_edit(pub, 1, [](std::string& b) { b[1] = 'e'; }), unsupported_error},
        {line_bytes_edit(pub, 1, [](std::string& b) { b[0] = 'e'; }), unsupported_error},
    };
    // The trace prints the input text, so a failing row can be told apart from the others.
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error_text(parse_minisign_key(text)), error);
    }
}

TEST(MinisignSignatureText, ReadsTheToolsSignatures) {
    const auto prehashed = parse_minisign_signature(fixture().prehashed.minisig);
    const auto legacy = parse_minisign_signature(fixture().legacy.minisig);
    ASSERT_TRUE(prehashed) << prehashed.error().text();
    ASSERT_TRUE(legacy) << legacy.error().text();
    // The parser sets the prehashed flag from the algorithm bytes: on for the tool's default
    // signature, off for its legacy one.
    EXPECT_TRUE(prehashed->prehashed);
    EXPECT_FALSE(legacy->prehashed);

    const auto lines = lines_split(fixture().prehashed.minisig);
    const std::string line2 = base64_decode_reference(lines.at(1));
    EXPECT_EQ(prehashed->untrustedComment, lines.at(0));
    EXPECT_EQ(std::string(prehashed->keyId.begin(), prehashed->keyId.end()), key_id(fixture().key.pub));
    EXPECT_EQ(std::string(prehashed->signature.begin(), prehashed->signature.end()), line2.substr(10));
    // The parsed trusted comment keeps its "trusted comment: " prefix.
    EXPECT_EQ(prehashed->trustedComment, "trusted comment: " + fixture().trustedComment);
    // The global signature is the decoded fourth line, taken whole.
    EXPECT_EQ(std::string(prehashed->globalSignature.begin(), prehashed->globalSignature.end()),
              base64_decode_reference(lines.at(3)));
}

// The signature line must decode to 74 bytes (2 algorithm, 8 id, 64 signature), so 73 fails. The
// third line must begin with exactly "trusted comment: ", lowercase and with the space, though
// nothing has to follow it. Four lines are needed, later lines are ignored, and the final LF may
// be missing. Lowercase or mixed-case labels such as "ed" or "eD" are unsupported.
TEST(MinisignSignatureText, ChecksLinesInOrder) {
    const std::string sig = fixture().prehashed.minisig;
    const auto lines = lines_split(sig);
    // Overwrites only the two algorithm bytes of the signature line and leaves the id and
    // signature bytes intact.
    const auto algorithm = [&](const char* bytes) {
        return line_bytes_edit(sig, 1, [bytes](std::string& b) { b.replace(0, 2, bytes); });
    };
    const std::pair<std::string, std::string> cases[] = {
        {lines_join(lines, "\r\n"), ""},
        {sig + "later lines\nare ignored\n", ""},
        {lines_join({lines[0], lines[1], lines[2], lines[3]}, "\n").substr(0, sig.size() - 1), ""},
        {line_replace(sig, 2, "trusted comment: "), ""},
        {"", encoding_error},
        {lines_join({lines[0]}), encoding_error},
        {lines_join({lines[0], lines[1], lines[2]}), encoding_error},
        {line_bytes_edit(sig, 1, [](std::string& b) { b.pop_back(); }), encoding_error},  // 73 bytes
        {line_bytes_edit(sig, 3, [](std::string& b) { b.push_back('x'); }), encoding_error},
        {line_replace(sig, 1, lines[1] + "\t"), encoding_error},
        {line_replace(sig, 2, "timestamp:1700000000"), encoding_error},
        {line_replace(sig, 2, "trusted comment:"), encoding_error},
        {line_replace(sig, 2, "Trusted comment: x"), encoding_error},
        {algorithm("EE"), unsupported_error},
        {algorithm("ed"), unsupported_error},
        {algorithm("eD"), unsupported_error},
        // the comment line is checked before the algorithm
        {line_replace(algorithm("EE"), 2, "no prefix"), encoding_error},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error_text(parse_minisign_signature(text)), error);
    }
    // Relabelling the prehashed signature "Ed" makes the parser treat it as legacy.
    EXPECT_FALSE(parse_minisign_signature(algorithm("Ed"))->prehashed);
    // With CR LF endings, the CR is dropped from the trusted comment instead of being kept at its
    // end.
    EXPECT_EQ(parse_minisign_signature(lines_join(lines, "\r\n"))->trustedComment,
              "trusted comment: " + fixture().trustedComment);
}

// Only the CR LF rows and the rows with a relabelled key skip the reference tool; each of those
// expects success.
struct VerifyCase {
    const char* name;
    Bytes release;
    std::string pub;      // the .pub file
    std::string minisig;  // the .minisig file
    std::string error;    // empty: verified
    bool askReference;    // whether minisign -V must reach the same verdict
};

// changed flips the low bit of the middle byte, and shorter drops the last byte. id_set writes an
// 8-byte id over bytes 2 to 9 of the signature line. upperKey gives the key a second algorithm
// byte of 'D'. editedComment appends "!" to the trusted comment, which the untrusted-comment row
// shows is not true of the first line. The legacy signature relabelled as prehashed fails because
// the algorithm bytes decide which message is checked.
TEST(MinisignVerify, AgreesWithTheReferenceTool) {
    const auto& f = fixture();
    Bytes changed = f.release;
    changed[changed.size() / 2] ^= 0x01;
    Bytes shorter(f.release.begin(), f.release.end() - 1);
    const std::string ourId = key_id(f.key.pub);
    const std::string otherId = key_id(f.otherKey.pub);
    const auto id_set = [](const std::string& sig, const std::string& id) {
        return line_bytes_edit(sig, 1, [&id](std::string& b) { b.replace(2, 8, id); });
    };
    const std::string upperKey = line_bytes_edit(f.key.pub, 1, [](std::string& b) { b[1] = 'D'; });
    const std::string editedComment = line_replace(f.prehashed.minisig, 2, "trusted comment: " + f.trustedComment + "!");

    const VerifyCase cases[] = {
        {"prehashed", f.release, f.key.pub, f.prehashed.minisig, "", true},
        {"legacy", f.release, f.key.pub, f.legacy.minisig, "", true},
        {"empty file, prehashed", {}, f.key.pub, f.emptyPrehashed.minisig, "", true},
        {"empty file, legacy", {}, f.key.pub, f.emptyLegacy.minisig, "", true},
        {"untrusted comment edited", f.release, f.key.pub,
         line_replace(f.prehashed.minisig, 0, "untrusted comment: anything"), "", true},
        {"CR LF signature", f.release, f.key.pub, lines_join(lines_split(f.prehashed.minisig), "\r\n"), "", false},
        {"CR LF key", f.release, lines_join(lines_split(f.key.pub), "\r\n"), f.legacy.minisig, "", false},
        // only the signature's algorithm bytes choose the message
        {"key algorithm ED, prehashed", f.release, upperKey, f.prehashed.minisig, "", false},
        {"key algorithm ED, legacy", f.release, upperKey, f.legacy.minisig, "", false},
        {"changed byte, prehashed", changed, f.key.pub, f.prehashed.minisig, verification_error, true},
        {"changed byte, legacy", changed, f.key.pub, f.legacy.minisig, verification_error, true},
        {"one byte short", shorter, f.key.pub, f.prehashed.minisig, verification_error, true},
        {"signature of another file", f.release, f.key.pub, f.emptyPrehashed.minisig, verification_error, true},
        {"trusted comment edited", f.release, f.key.pub, editedComment, verification_error, true},
        {"legacy line relabelled prehashed", f.release, f.key.pub,
         line_bytes_edit(f.legacy.minisig, 1, [](std::string& b) { b[1] = 'D'; }), verification_error, true},
        {"another key", f.release, f.key.pub, f.otherPrehashed.minisig, different_key_error, true},
        // key ids are compared before any signature is checked ...
        {"our signature, another id", f.release, f.key.pub, id_set(f.prehashed.minisig, otherId),
         different_key_error, true},
        // ... and a matching id proves nothing
        {"another key under our id", f.release, f.key.pub, id_set(f.otherPrehashed.minisig, ourId),
         verification_error, true},
        {"algorithm EE", f.release, f.key.pub,
         line_bytes_edit(f.prehashed.minisig, 1, [](std::string& b) { b[1] = 'E'; }), unsupported_error, true},
        {"no trusted comment prefix", f.release, f.key.pub,
         line_replace(f.prehashed.minisig, 2, f.trustedComment), encoding_error, true},
        {"41-byte key", f.release, line_bytes_edit(f.key.pub, 1, [](std::string& b) { b.pop_back(); }),
         f.prehashed.minisig, encoding_error, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both texts are passed as one more base64 layer over the whole file, the outer encoding
        // that ReadsOuterBase64Strictly checks; the release itself is passed raw.
        const auto result = verify_update_signature(c.release, base64_encode(c.minisig), base64_encode(c.pub));
        EXPECT_EQ(error_text(result), c.error);
        if (c.askReference) {
            // The reference tool must accept exactly the rows that expect no error.
            EXPECT_EQ(test::minisign_accepts(c.pub, c.minisig, c.release), c.error.empty());
        }
    }
}

// The outer base64 allows no line break, no stray symbol and no missing or extra '='. Errors give
// the offending byte's decimal code and its offset, for example 10 for the LF inserted at offset
// 76. The rows with a broken key and a broken signature get the key's error, which shows the key
// is decoded first.
TEST(MinisignVerify, ReadsOuterBase64Strictly) {
    const auto& f = fixture();
    const std::string sig = base64_encode(f.prehashed.minisig);
    const std::string pub = base64_encode(f.key.pub);
    // The padding rows rely on the encoding ending in exactly two '=': dropping one or both, or
    // adding a third, must each give "Invalid padding.".
    ASSERT_TRUE(sig.ends_with("==") && !sig.ends_with("===")) << "the fixture's comment length sets this";
    const std::string brokenKey =
        base64_encode(line_bytes_edit(f.key.pub, 1, [](std::string& b) { b.pop_back(); }));

    const struct {
        const char* name;
        std::string signature;
        std::string pubkey;
        std::string error;
    } cases[] = {
        {"as received", sig, pub, ""},
        {"line break in signature", sig.substr(0, 76) + "\n" + sig.substr(76), pub, "Invalid symbol 10, offset 76."},
        {"final line break", sig + "\n", pub, "Invalid symbol 10, offset " + std::to_string(sig.size()) + "."},
        {"missing =", sig.substr(0, sig.size() - 1), pub, "Invalid padding."},
        {"no =", sig.substr(0, sig.size() - 2), pub, "Invalid padding."},
        {"extra =", sig + "=", pub, "Invalid padding."},
        {"space in key", pub, std::string(" ") + pub, "Invalid symbol 32, offset 0."},
        {"extra = in key", sig, pub + "=", "Invalid padding."},
        // the key is read before the signature is looked at
        {"41-byte key, broken signature", sig + "\n", brokenKey, encoding_error},
        {"bad key, bad signature", "*", std::string("@") + pub.substr(1), "Invalid symbol 64, offset 0."},
        {"signature not UTF-8", "/w==", pub,
         "The signature /w== could not be decoded, please check if it is a valid base64 string. The signature "
         "should be the contents of the signature file made by the packaging tool, as a string."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_text(verify_update_signature(f.release, c.signature, c.pubkey)), c.error);
    }
}

// The check as a download runs it: texts read first, the release fed chunk by chunk.
Result<void> check_in_chunks(const Bytes& release, const std::string& minisig, const std::string& pub,
                             std::size_t chunk) {
    // Both texts go to the constructor, and the release is streamed through update; the min keeps
    // the last chunk inside the release. An empty release makes no update call, and finish is
    // given the whole release as well.
    UpdateSignatureCheck check(base64_encode(minisig), base64_encode(pub));
    for (std::size_t at = 0; at < release.size(); at += chunk)
        check.update(std::span(release).subspan(at, std::min(chunk, release.size() - at)));
    return check.finish(release);
}

// Over 3000 bytes, chunks of 1000 give several calls. The sizes 1, 1000 and the whole release
// cover a byte-at-a-time feed, a partial last chunk and a single call. Flipping the first and the
// last byte checks that changes at either end of the stream are caught.
TEST(MinisignVerify, ChunkByChunkReachesTheSameVerdicts) {
    const auto& f = fixture();
    ASSERT_GT(f.release.size(), 3000u);
    Bytes first = f.release;
    first.front() ^= 0x80;
    Bytes last = f.release;
    last.back() ^= 0x01;
    const struct {
        const char* name;
        const Bytes* release;
        const std::string* minisig;
        const char* error;
    } cases[] = {
        {"prehashed", &f.release, &f.prehashed.minisig, ""},
        {"legacy", &f.release, &f.legacy.minisig, ""},
        {"prehashed, first byte changed", &first, &f.prehashed.minisig, verification_error},
        {"prehashed, last byte changed", &last, &f.prehashed.minisig, verification_error},
        {"legacy, first byte changed", &first, &f.legacy.minisig, verification_error},
        {"legacy, last byte changed", &last, &f.legacy.minisig, verification_error},
        {"another key", &f.release, &f.otherPrehashed.minisig, different_key_error},
    };
    for (const auto& c : cases) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{1000}, c.release->size()}) {
            SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
            EXPECT_EQ(error_text(check_in_chunks(*c.release, *c.minisig, f.key.pub, chunk)), c.error);
        }
    }
}

// "abc" is not valid outer base64, yet construction and update go on, and the error comes back
// from finish.
TEST(MinisignVerify, UnreadableTextsAreToldAtTheEndInTheirOrder) {
    const auto& f = fixture();
    const std::string brokenKey = line_bytes_edit(f.key.pub, 1, [](std::string& b) { b.pop_back(); });
    UpdateSignatureCheck check("abc", base64_encode(brokenKey));
    check.update(f.release);
    // The key comes first, as in verify_update_signature.
    EXPECT_EQ(error_text(check.finish(f.release)), encoding_error);
    UpdateSignatureCheck badSignature("abc", base64_encode(f.key.pub));
    badSignature.update(f.release);
    // With a readable key, the signature's own decoding error comes next.
    EXPECT_EQ(error_text(badSignature.finish(f.release)), "Invalid padding.");
}

// The streamed bytes omit the release's last byte while finish gets the full release, and the
// check must still fail verification.
TEST(MinisignVerify, ADigestOfOtherBytesThanTheReleaseProvesNothing) {
    const auto& f = fixture();
    UpdateSignatureCheck check(base64_encode(f.prehashed.minisig), base64_encode(f.key.pub));
    check.update(std::span(f.release).first(f.release.size() - 1));
    EXPECT_EQ(error_text(check.finish(f.release)), verification_error);
}

// The last argument allows the legacy format. Without it, a legacy signature fails with its own
// message, while a prehashed one still verifies and a foreign key id is still reported as a
// different key.
TEST(MinisignVerify, LegacyOnlyWhenAllowed) {
    const auto key = parse_minisign_key(fixture().key.pub);
    const auto legacy = parse_minisign_signature(fixture().legacy.minisig);
    const auto prehashed = parse_minisign_signature(fixture().prehashed.minisig);
    const auto other = parse_minisign_signature(fixture().otherPrehashed.minisig);
    ASSERT_TRUE(key && legacy && prehashed && other);
    const Bytes& release = fixture().release;
    EXPECT_TRUE(verify_minisign(*key, release, *legacy, true));
    EXPECT_TRUE(verify_minisign(*key, release, *prehashed, false));
    EXPECT_EQ(error_text(verify_minisign(*key, release, *legacy, false)), "Unexpected signature algorithm");
    EXPECT_EQ(error_text(verify_minisign(*key, release, *other, false)), different_key_error);
}

}  // namespace
}  // namespace velmora::update
