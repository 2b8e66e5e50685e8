// Environment variables that a test changes, put back as they were when it ends (however it ends).
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::initializer_list<const char*> names) {
        for (const char* name : names) saved_.emplace_back(name, get(name));
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) set(name, value);
    }

    // Unsets every variable it saved.
    void clear() const {
        for (const auto& entry : saved_) set(entry.first, std::nullopt);
    }

    // Sets (or, given none, unsets) a variable; ASCII names and values.
    static void set(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
        // The process's environment block, which the program reads; not the C runtime's copy.
        const std::wstring wide_name(name.begin(), name.end());
        const std::wstring wide_value = value ? std::wstring(value->begin(), value->end()) : std::wstring();
        ::SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr);
#else
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
#endif
    }

private:
    static std::optional<std::string> get(const char* name) {
#ifdef _WIN32
        const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
        wchar_t value[32768];
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value, 32768);
        if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string(value, value + length);
#else
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
#endif
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace velmora::testing
