// The real program, and copies of it built with other deployment values (site origin and
// update public key) at test time.
//
//   auto program = velmora::testing::build_program_variant(folder.path(), "https://127.0.0.1:8443", key);
//
// compiles only context/deployment_values.cpp with the given values and relinks it with the
// program's own recorded link line, in a second or two. The same works from a shell:
//   build/tests/support/make-program-variant OUTPUT SITE_ORIGIN UPDATE_PUBKEY
// Link velmora_test_support; the velmora target must be built first (tests depend on it).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::testing {

// build/src/velmora
std::filesystem::path program_path();

// The public key the main program was built with.
std::string default_update_pubkey();

struct VariantBuild {
    bool ok = false;
    std::filesystem::path program;
    std::string log;  // the compiler's and linker's output when it failed
};

// Builds the variant as `folder`/velmora.
VariantBuild build_program_variant(const std::filesystem::path& folder, std::string_view siteOrigin,
                                   std::string_view updatePubkey);

}  // namespace velmora::testing
