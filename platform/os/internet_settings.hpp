// The proxy values of the current user's Internet Settings: the registry key
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings.
#pragma once

#include <string>

namespace velmora::os {

struct InternetSettings {
    bool proxy_enable = false;   // ProxyEnable is a non-zero DWORD
    std::string proxy_server;    // ProxyServer; empty when absent
    std::string proxy_override;  // ProxyOverride; empty when absent
};

inline constexpr const wchar_t* internet_settings_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Read once per call. Systems without a registry have none: the proxy is off there.
InternetSettings read_internet_settings();

}  // namespace velmora::os
