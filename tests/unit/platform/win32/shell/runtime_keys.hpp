// The WebView2 Runtime's registry keys, changed by a test and put back as they were.
#pragma once

#include <windows.h>

#include <array>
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

}  // namespace velmora::test
