// Stand-in installer for the Wine tests: records the command line it was given and
// how CommandLineToArgvW splits it, as NUL-terminated UTF-16 texts, to the file that
// VELMORA_RECORD_FILE names.
#include <windows.h>
#include <shellapi.h>

#include <string>

int wmain() {
    std::wstring target(32768, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"VELMORA_RECORD_FILE", target.data(), static_cast<DWORD>(target.size()));
    if (length == 0 || length >= target.size()) return 2;
    target.resize(length);

    const wchar_t* line = ::GetCommandLineW();
    std::wstring record = line;
    record.push_back(L'\0');
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(line, &count);
    for (int i = 0; argv != nullptr && i < count; ++i) {
        record += argv[i];
        record.push_back(L'\0');
    }
    ::LocalFree(argv);

    // Written aside and renamed, so the test never reads half a record.
    const std::wstring part = target + L".part";
    const HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, record.data(), static_cast<DWORD>(record.size() * sizeof(wchar_t)), &written, nullptr);
    ::CloseHandle(file);
    if (!ok || !::MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 4;
    return 0;
}
