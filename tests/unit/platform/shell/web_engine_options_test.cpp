/*
 * Tests the browser command line and profile folder chosen for a window's web engine.
 * browser_arguments starts from a fixed switch that disables features and adds the autoplay switch
 * when asked. It adds a proxy switch only for http or socks5 proxy URLs. Any additionalBrowserArgs
 * value, even an empty one, replaces the whole text. web_engine_profile_folder prefers the
 * window's dataDirectory, then the identifier inside the given local app-data folder, and
 * otherwise gives nothing.
 */
#include <gtest/gtest.h>

#include "platform/shell/web_engine_options.hpp"

namespace velmora::shell {
namespace {

using std::filesystem::path;

// value() throws if the address does not parse; every address used here parses.
config::WindowSettings with_proxy(std::string_view address) {
    config::WindowSettings settings;
    settings.proxyUrl = url::parse_url(address).value();
    return settings;
}

TEST(BrowserArguments, DefaultTextAutoplayAndProxyUnlessTheSettingsReplaceIt) {
    const std::string base = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
    const std::string autoplay = " --autoplay-policy=no-user-gesture-required";
    config::WindowSettings replaced = with_proxy("http://proxy.example:3128");
    replaced.additionalBrowserArgs = "--lang=zh-CN";
    config::WindowSettings empty;
    empty.additionalBrowserArgs = "";
    struct Case {
        const char* name;
        config::WindowSettings settings;
        bool autoplay;
        std::string expected;
    };
    // The proxy is written as scheme, host and port only: a trailing "/" is dropped, and no port
    // is added when the URL gave none. An ftp proxy adds no argument at all.
    const Case cases[] = {
        {"the main window", {}, true, base + autoplay},
        {"autoplay off", {}, false, base},
        {"http proxy", with_proxy("http://proxy.example:3128/"), true,
         base + autoplay + " --proxy-server=http://proxy.example:3128"},
        {"http proxy on its default port", with_proxy("http://10.0.0.1"), true,
         base + autoplay + " --proxy-server=http://10.0.0.1"},
        {"socks5 proxy", with_proxy("socks5://127.0.0.1:1080"), true,
         base + autoplay + " --proxy-server=socks5://127.0.0.1:1080"},
        {"a proxy of another kind gives no argument", with_proxy("ftp://proxy.example:21"), true, base + autoplay},
        {"additional arguments replace everything", replaced, true, "--lang=zh-CN"},
        {"an empty text replaces it too", empty, true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(browser_arguments(c.settings, c.autoplay), c.expected) << c.name;
}

TEST(WebEngineProfileFolder, IsTheIdentifierInsideLocalAppDataUnlessTheSettingsNameOne) {
    const config::WindowSettings main;
    EXPECT_EQ(web_engine_profile_folder(main, "com.velmora.desktop", path("C:/Users/u/AppData/Local")),
              path("C:/Users/u/AppData/Local/com.velmora.desktop"));
    EXPECT_EQ(web_engine_profile_folder(main, "com.velmora.desktop", std::nullopt), std::nullopt);
    // An empty local app-data path counts as unknown, the same as nullopt.
    EXPECT_EQ(web_engine_profile_folder(main, "com.velmora.desktop", path()), std::nullopt);

    config::WindowSettings own;
    own.dataDirectory = path("D:/profiles/velmora");
    EXPECT_EQ(web_engine_profile_folder(own, "com.velmora.desktop", path("C:/Users/u/AppData/Local")),
              path("D:/profiles/velmora"));
    EXPECT_EQ(web_engine_profile_folder(own, "com.velmora.desktop", std::nullopt), path("D:/profiles/velmora"));
}

}  // namespace
}  // namespace velmora::shell
