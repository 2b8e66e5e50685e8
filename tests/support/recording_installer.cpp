// A stand-in installer for hand-over tests of the Windows build: it writes its own path and
// its command line, UTF-16 as it got them, one per line, into the file that the environment
// variable VELMORA_INSTALLER_RECORD names, and ends with 0.
#include <windows.h>

#include <string>

int wmain() {
    wchar_t record[MAX_PATH];
    if (!::GetEnvironmentVariableW(L"VELMORA_INSTALLER_RECORD", record, MAX_PATH)) return 1;
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring text = L"\xFEFF" + std::wstring(self, length) + L"\n" + ::GetCommandLineW() + L"\n";
    HANDLE file = ::CreateFileW(record, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    ::CloseHandle(file);
    return ok ? 0 : 1;
}
