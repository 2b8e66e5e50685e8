// Linked with a deployment variant whose site address does not parse.
#include <gtest/gtest.h>

#include "context/build_context.hpp"
#include "context/window_icon.hpp"
#include "context/deployment_values.hpp"

namespace {

using namespace velmora::context;
using namespace velmora::config;
using velmora::shell::AppContext;
using velmora::shell::RgbaIcon;

TEST(ContextFailure, UnparsableSiteAddressFailsTheThreadWithOneReport) {
    // The linked site origin holds a space, so parsing it as a URL fails.
    ASSERT_EQ(site_origin(), "https://exa mple.invalid");
    testing::internal::CaptureStderr();
    auto context = run_context_creation(embedded_asset_store());
    const std::string report = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(context);
    EXPECT_FALSE(context.error().text().empty());
    // The one stderr report carries the error's debug text.
    EXPECT_NE(report.find(context.error().debug()), std::string::npos) << report;
    // The only newline is the last character, so the report is exactly one line.
    EXPECT_EQ(report.find('\n'), report.size() - 1) << "one line";

    // build_context throws ContextFailure where run_context_creation returns the error.
    EXPECT_THROW(build_context(embedded_asset_store()), ContextFailure);
}

}  // namespace
