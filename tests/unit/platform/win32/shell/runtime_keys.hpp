// The WebView2 Runtime's registry keys and folder variable, changed by a test and put back as
// they were, and folders that hold a runtime or not.
#pragma once

#include <windows.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/win32/shell/webview2_runtime.hpp"

namespace velmora::test {

class RuntimeKeys {
public:
    // Every "pv" is removed until the end of the test.
    RuntimeKeys() {
        for (std::size_t i = 0; i < win32::runtime_keys.size(); ++i) {
            Saved& saved = saved_[i];
            const auto& key = win32::runtime_keys[i];
            saved.created = first_missing(key);
            saved.version = read(key);
            ::RegDeleteKeyValueW(key.root, path(key).c_str(), value_name().c_str());
        }
    }
    ~RuntimeKeys() {
        for (std::size_t i = 0; i < win32::runtime_keys.size(); ++i) {
            const Saved& saved = saved_[i];
            const auto& key = win32::runtime_keys[i];
            if (saved.version) {
                set(i, *saved.version);
            } else if (saved.created) {
                ::RegDeleteTreeW(key.root, saved.created->c_str());
                ::RegDeleteKeyW(key.root, saved.created->c_str());
            } else {
                ::RegDeleteKeyValueW(key.root, path(key).c_str(), value_name().c_str());
            }
        }
    }
    RuntimeKeys(const RuntimeKeys&) = delete;
    RuntimeKeys& operator=(const RuntimeKeys&) = delete;

    static bool set(std::size_t index, const std::wstring& version) {
        const auto& key = win32::runtime_keys[index];
        return ::RegSetKeyValueW(key.root, path(key).c_str(), value_name().c_str(), REG_SZ, version.c_str(),
                                 static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

    static std::wstring path(const win32::RuntimeKey& key) {
        return std::wstring(key.software) + std::wstring(win32::runtime_client_key);
    }

private:
    struct Saved {
        std::optional<std::wstring> created;  // the outermost key the test may create
        std::optional<std::wstring> version;
    };

    static std::wstring value_name() { return std::wstring(win32::runtime_version_value); }

    static bool exists(HKEY root, const std::wstring& path) {
        HKEY opened = nullptr;
        if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
        ::RegCloseKey(opened);
        return true;
    }

    static std::optional<std::wstring> first_missing(const win32::RuntimeKey& key) {
        const std::wstring full = path(key);
        for (std::size_t at = std::wstring_view(L"SOFTWARE\\").size();;) {
            const std::size_t end = full.find(L'\\', at);
            const std::wstring prefix = full.substr(0, end);
            if (!exists(key.root, prefix)) return prefix;
            if (end == std::wstring::npos) return std::nullopt;
            at = end + 1;
        }
    }

    static std::optional<std::wstring> read(const win32::RuntimeKey& key) {
        wchar_t text[256];
        DWORD size = sizeof text;
        if (::RegGetValueW(key.root, path(key).c_str(), value_name().c_str(), RRF_RT_REG_SZ, nullptr, text, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(text);
    }

    std::array<Saved, 3> saved_{};
};

// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER for the length of a test, put back as it was.
class FolderVariable {
public:
    FolderVariable() {
        wchar_t value[32768];
        const DWORD length = ::GetEnvironmentVariableW(name, value, std::size(value));
        if (length || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) saved_.emplace(value, length);
    }
    ~FolderVariable() { ::SetEnvironmentVariableW(name, saved_ ? saved_->c_str() : nullptr); }
    FolderVariable(const FolderVariable&) = delete;
    FolderVariable& operator=(const FolderVariable&) = delete;

    void set(const std::wstring& value) const { ::SetEnvironmentVariableW(name, value.c_str()); }
    void unset() const { ::SetEnvironmentVariableW(name, nullptr); }

private:
    static constexpr const wchar_t* name = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
    std::optional<std::wstring> saved_;
};

// A folder that holds a runtime (a one-byte stand-in of its executable) and one that does not.
class RuntimeFolders {
public:
    RuntimeFolders() {
        root_ = std::filesystem::temp_directory_path() / ("velmora-runtime-" + std::to_string(::GetCurrentProcessId()));
        std::filesystem::create_directories(with());
        std::filesystem::create_directories(without() / "msedgewebview2.exe");  // a folder of that name
        std::ofstream(with() / "msedgewebview2.exe").put('\0');
    }
    ~RuntimeFolders() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    RuntimeFolders(const RuntimeFolders&) = delete;
    RuntimeFolders& operator=(const RuntimeFolders&) = delete;

    std::filesystem::path with() const { return root_ / "fixed"; }
    std::filesystem::path without() const { return root_ / "empty"; }

private:
    std::filesystem::path root_;
};

}  // namespace velmora::test
