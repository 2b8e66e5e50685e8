/*
 * Finds the built program and the key it was built with from build-time definitions. Builds a
 * variant by running the variant script under bash, with the output path, site origin and key as
 * its arguments and `folder` as the working directory.
 */
#include "tests/support/program_variant.hpp"

#include "tests/support/child_process.hpp"

namespace velmora::testing {

std::filesystem::path program_path() { return VELMORA_PROGRAM_PATH; }

std::string default_update_pubkey() { return VELMORA_DEFAULT_UPDATE_PUBKEY; }

VariantBuild build_program_variant(const std::filesystem::path& folder, std::string_view siteOrigin,
                                   std::string_view updatePubkey) {
    VariantBuild build;
    build.program = folder / "velmora";
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created) {
        build.log = "cannot create " + folder.string() + ": " + created.message();
        return build;
    }
    ChildProcess make({"/bin/bash", VELMORA_VARIANT_SCRIPT, build.program.string(), std::string(siteOrigin),
                       std::string(updatePubkey)},
                      {}, folder);
    const auto status = make.wait_for(std::chrono::minutes(2));
    // A nonzero status or a missing output file leaves ok false, and the log then joins both
    // output streams, stdout first.
    build.ok = status == 0 && std::filesystem::exists(build.program);
    if (!build.ok) build.log = make.out() + make.err();
    std::error_code ignored;
    std::filesystem::remove(folder / "stdout.txt", ignored);
    std::filesystem::remove(folder / "stderr.txt", ignored);
    return build;
}

}  // namespace velmora::testing
