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

TEST(WebView2Runtime, TheFolderVariableNamesTheOnlyPlaceLookedAt) {
    test::RuntimeKeys keys;
    ASSERT_TRUE(keys.set(2, L"120.0.2210.91"));
    test::FolderVariable variable;
    test::RuntimeFolders folders;

    variable.set(folders.with().native());
    auto found = find_runtime();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->folder, folders.with());

    variable.set(folders.without().native());
    EXPECT_EQ(find_runtime(), std::nullopt) << "the installed runtime is not used instead";
    variable.set((folders.with() / "missing").native());
    EXPECT_EQ(find_runtime(), std::nullopt);

    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty variable" : "unset variable");
        if (empty) variable.set(L"");
        else variable.unset();
        found = find_runtime();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->folder, std::nullopt);
        EXPECT_EQ(found->version, L"120.0.2210.91");
    }
}

TEST(WebView2Runtime, AFolderWithoutARegisteredRuntimeIsEnough) {
    test::RuntimeKeys none;
    test::FolderVariable variable;
    test::RuntimeFolders folders;
    variable.unset();
    EXPECT_EQ(find_runtime(), std::nullopt);
    variable.set(folders.with().native());
    ASSERT_TRUE(find_runtime());
    EXPECT_TRUE(folder_holds_runtime(folders.with()));
    EXPECT_FALSE(folder_holds_runtime(folders.without()));
}

}  // namespace
}  // namespace velmora::win32
