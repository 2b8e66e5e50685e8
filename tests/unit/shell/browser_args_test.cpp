/*
 * Checks the browser argument text built from a window's settings. By default it is the
 * disable-features flag, plus the autoplay flag when asked for. The settings' own argument text
 * replaces both. A proxy flag built from the proxy URL is appended in either case.
 */
#include <gtest/gtest.h>

#include "platform/shell/browser_args.hpp"

namespace velmora::shell {
namespace {

config::WindowSettings with(std::optional<std::string> args, std::optional<std::string> proxy) {
    config::WindowSettings settings;
    settings.additionalBrowserArgs = std::move(args);
    // When no proxy text is given, proxyUrl is left unset.
    if (proxy) settings.proxyUrl = url::parse_url(*proxy).value();
    return settings;
}

TEST(BrowserArguments, DefaultTextAutoplayReplacementAndProxy) {
    const std::string base = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
    const std::string autoplay = " --autoplay-policy=no-user-gesture-required";
    struct Case {
        config::WindowSettings settings;
        bool autoplay;
        std::string expected;
    };
    // Given its own arguments, the settings drop the autoplay flag even when autoplay is true, as
    // the --lang row shows.
    const Case cases[] = {
        {with({}, {}), true, base + autoplay},
        {with({}, {}), false, base},
        {with("--lang=zh-CN", {}), true, "--lang=zh-CN"},
        {with({}, "http://proxy.local:3128"), true, base + autoplay + " --proxy-server=http://proxy.local:3128"},
        {with({}, "socks5://127.0.0.1:1080"), true, base + autoplay + " --proxy-server=socks5://127.0.0.1:1080"},
        {with("--x", "http://proxy.local"), true, "--x --proxy-server=http://proxy.local"},
    };
    for (const auto& c : cases) EXPECT_EQ(browser_arguments(c.settings, c.autoplay), c.expected);
}

}  // namespace
}  // namespace velmora::shell
