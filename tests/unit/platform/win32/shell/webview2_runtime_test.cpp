// The WebView2 Runtime's presence as the registry of the Wine prefix tells it.
#include <gtest/gtest.h>

#include "platform/win32/shell/webview2_runtime.hpp"
#include "runtime_keys.hpp"

namespace velmora::win32 {
namespace {

TEST(WebView2Runtime, AnEmptyOrZeroVersionNamesNoRuntime) {
    EXPECT_FALSE(names_installed_runtime(L""));
    EXPECT_FALSE(names_installed_runtime(L"0.0.0.0"));
    EXPECT_TRUE(names_installed_runtime(L"120.0.2210.91"));
    EXPECT_TRUE(names_installed_runtime(L"0.0.0.1"));
}

// Each documented key alone: per machine (64-bit and 32-bit Windows) and per user.
TEST(WebView2Runtime, EachKeyIsRead) {
    {
        test::RuntimeKeys none;
        EXPECT_EQ(installed_runtime_version(), std::nullopt) << "no key, no runtime";
    }
    for (std::size_t i = 0; i < runtime_keys.size(); ++i) {
        SCOPED_TRACE(i);
        test::RuntimeKeys keys;
        ASSERT_TRUE(keys.set(i, L"120.0.2210.91"));
        EXPECT_EQ(installed_runtime_version(), L"120.0.2210.91");
        for (const wchar_t* none : {L"", L"0.0.0.0"}) {
            ASSERT_TRUE(keys.set(i, none));
            EXPECT_EQ(installed_runtime_version(), std::nullopt) << "pv " << testing::PrintToString(none);
        }
    }
}

TEST(WebView2Runtime, AKeyThatNamesNoRuntimeDoesNotHideTheNext) {
    test::RuntimeKeys keys;
    ASSERT_TRUE(keys.set(0, L"0.0.0.0"));
    ASSERT_TRUE(keys.set(1, L""));
    ASSERT_TRUE(keys.set(2, L"119.0.2151.58"));
    EXPECT_EQ(installed_runtime_version(), L"119.0.2151.58");
    ASSERT_TRUE(keys.set(0, L"121.0.2277.83"));
    EXPECT_EQ(installed_runtime_version(), L"121.0.2277.83");
}

}  // namespace
}  // namespace velmora::win32
