// The real velmora.exe under Wine, with an X server: with no WebView2 Runtime it shows the
// "Error" task dialog (read back from its window tree and, for the icon, from the screen),
// and once OK is pressed it ends with 101 and the set-up failure on its
// standard error stream; with a runtime, registered or in the folder that
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names, it ends the same way with a plain error and shows
// no window.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/native_text.hpp"
#include "platform/win32/shell/missing_runtime_dialog.hpp"
#include "runtime_keys.hpp"

namespace velmora::win32 {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every failure message in these tests starts with this prefix, and each test appends the specific
// reason.
constexpr std::string_view setup_failure = "Failed to setup app: could not create the web view of window `main`: ";

std::wstring window_text(HWND window) {
    // Holds up to 4096 characters, so longer text is cut off. SMTO_BLOCK with 5000 ms keeps a
    // window that does not answer from holding the test; on failure or timeout the text is empty.
    wchar_t text[4096];
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                               &length))
        return L"";
    // length is the number of characters that WM_GETTEXT copied.
    return std::wstring(text, length);
}

std::wstring class_name(HWND window) {
    wchar_t name[256];
    // GetClassNameW returns the number of characters copied, or 0 on failure, which gives an empty
    // name.
    return std::wstring(name, static_cast<std::size_t>(::GetClassNameW(window, name, std::size(name))));
}

struct Control {
    std::wstring className;
    int id;
    std::wstring text;
};

// EnumChildWindows visits every descendant of the dialog; the vector travels through the LPARAM,
// and returning TRUE keeps the enumeration going.
std::vector<Control> controls(HWND dialog) {
    std::vector<Control> found;
    ::EnumChildWindows(
        dialog,
        [](HWND child, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<Control>*>(list)->push_back(
                {class_name(child), ::GetDlgCtrlID(child), window_text(child)});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Pixel counts from one capture: strongly red, yellow and blue pixels, and the total.
struct Colours {
    int red = 0;
    int yellow = 0;
    int blue = 0;
    int pixels = 0;
};

// The strong colours of a window as the X server shows it: the system icons tell apart by
// them (error red, warning yellow, information blue).
Colours screen_colours(HWND window) {
    // The window's rectangle in screen coordinates; an empty or inverted rectangle yields all
    // zeros.
    RECT area{};
    ::GetWindowRect(window, &area);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    Colours colours;
    if (width <= 0 || height <= 0) return colours;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so row 0 is the window's top row.
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    const auto* pixel = static_cast<const unsigned char*>(bits);
    colours.pixels = width * height;
    for (int i = 0; i < colours.pixels; ++i, pixel += 4) {
        // A 32-bit DIB stores each pixel as blue, green, red and an unused byte.
        const int b = pixel[0], g = pixel[1], r = pixel[2];
        // The thresholds keep the classes apart: red and yellow differ in green (below 100 versus
        // above 150), and blue needs red below 100. A pixel therefore counts in at most one class.
        colours.red += r > 150 && g < 100 && b < 100;
        colours.yellow += r > 150 && g > 150 && b < 100;
        colours.blue += b > 150 && r < 100;
    }
    ::SelectObject(memory, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return colours;
}

// Once the window is painted.
Colours painted_colours(HWND window) {
    // Samples every 100 ms for up to 10 s, until strong colours cover more than a tenth of the
    // window; a 32 × 32 icon of 1,024 pixels needs 103. If that never happens, the last sample is
    // returned.
    Colours colours;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        colours = screen_colours(window);
        if ((colours.red + colours.yellow + colours.blue) * 10 > colours.pixels) break;
        std::this_thread::sleep_for(100ms);
    }
    return colours;
}

// The visible top-level windows of one process.
std::vector<HWND> windows_of(DWORD process) {
    struct Search {
        DWORD process;
        std::vector<HWND> found;
    } search{process, {}};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            // Keeps only visible windows whose owning process id matches.
            if (owner == s.process && ::IsWindowVisible(window)) s.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// velmora.exe with its standard error stream in a file; ended if a test leaves it running.
class Program {
public:
    Program() {
        // The file name carries this test process's id, so concurrent test processes use different
        // files.
        const std::string name = "velmora-stderr-" + std::to_string(::GetCurrentProcessId()) + ".txt";
        errorFile_ = fs::temp_directory_path() / name;
        // An inheritable handle, passed with bInheritHandles TRUE and STARTF_USESTDHANDLES,
        // becomes the child's standard error.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE stream = ::CreateFileW(errorFile_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = stream;
        std::wstring line = L"\"" + os::to_native(VELMORA_PROGRAM) + L"\"";
        // The child holds its own inherited handle, so the parent's copy is closed right after;
        // started_ records whether CreateProcessW succeeded.
        started_ = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                    &process_);
        ::CloseHandle(stream);
    }
    ~Program() {
        // A program still running is terminated and waited for, so its handles and the error file
        // are out of use before the file is removed.
        if (started_ && ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_.hProcess, 1);
            ::WaitForSingleObject(process_.hProcess, INFINITE);
        }
        if (started_) {
            ::CloseHandle(process_.hThread);
            ::CloseHandle(process_.hProcess);
        }
        std::error_code ignored;
        fs::remove(errorFile_, ignored);
    }

    bool started() const { return started_; }
    DWORD id() const { return process_.dwProcessId; }
    bool running() const { return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

    // Returns the exit code if the process ends within limit, and empty otherwise.
    std::optional<DWORD> wait(std::chrono::milliseconds limit) const {
        if (::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD status = 0;
        ::GetExitCodeProcess(process_.hProcess, &status);
        return status;
    }

    // Reads the whole error file as bytes; this works while the program runs, since the file was
    // opened with FILE_SHARE_READ.
    std::string error_text() const {
        std::ifstream in(errorFile_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    fs::path errorFile_;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// The first visible window of the process, while it runs.
HWND wait_for_window(const Program& program, std::chrono::seconds limit) {
    // Returns the first visible window found, or nullptr as soon as the process ends or the limit
    // passes.
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (auto found = windows_of(program.id()); !found.empty()) return found.front();
        if (!program.running()) return nullptr;
        std::this_thread::sleep_for(50ms);
    }
    return nullptr;
}

// As an administrator would record an installed runtime: with Windows' reg tool.
DWORD reg_add(const std::wstring& key, const std::wstring& version) {
    // Sets the REG_SZ value pv of key to version; /f overwrites an existing value without asking.
    std::wstring line = L"reg.exe add \"" + key + L"\" /v pv /t REG_SZ /d " + version + L" /f";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Returns the launch error if reg.exe could not be started, and otherwise its exit code, 0 on
    // success.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &process))
        return ::GetLastError();
    ::WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 1;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return status;
}

TEST(WindowsProgram, WithoutARuntimeShowsTheErrorDialogAndEndsWith101AfterOk) {
    test::RuntimeKeys keys;  // no runtime
    Program program;
    ASSERT_TRUE(program.started());

    HWND dialog = wait_for_window(program, 60s);
    ASSERT_NE(dialog, nullptr) << "no window; the program said: " << program.error_text();
    // "#32770" is the system dialog class, which the task dialog uses; its title must be "Error"
    // and it must have no owner window.
    EXPECT_EQ(class_name(dialog), L"#32770");
    EXPECT_EQ(window_text(dialog), L"Error");
    EXPECT_EQ(::GetWindow(dialog, GW_OWNER), nullptr);

    std::wstring text;
    std::vector<std::wstring> buttons;
    // The first Static child is taken as the icon: the error icon must be more than a quarter red,
    // with no yellow or blue pixels.
    if (HWND icon = ::FindWindowExW(dialog, nullptr, L"Static", nullptr); icon) {
        const Colours colours = painted_colours(icon);
        EXPECT_GT(colours.red * 4, colours.pixels) << "not the error icon";
        EXPECT_EQ(colours.yellow + colours.blue, 0) << "not the error icon";
    } else {
        ADD_FAILURE() << "no icon";
    }
    for (const Control& control : controls(dialog)) {
        // The message sits in a SysLink control, whose text keeps its <a href> markup; the only
        // Button must be OK.
        if (control.className == L"SysLink") text = control.text;
        if (control.className == L"Button") {
            buttons.push_back(control.text);
            EXPECT_EQ(control.id, IDOK);
        }
    }
    EXPECT_EQ(buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_TRUE(text.starts_with(L"Could not find the WebView2 Runtime.")) << os::to_utf8(text);
    std::wsmatch link;
    // Captures the link's href from the markup.
    ASSERT_TRUE(std::regex_search(text, link, std::wregex(L"<a href=\"([^\"]*)\">"))) << os::to_utf8(text);
    EXPECT_EQ(link[1].str(), runtime_download_page);
    EXPECT_TRUE(link[1].str().starts_with(L"https://developer.microsoft.com/")) << os::to_utf8(link[1].str());
    EXPECT_NE(text.find(L"another user account"), std::wstring::npos) << os::to_utf8(text);

    // The set-up waits for the dialog.
    EXPECT_EQ(program.wait(500ms), std::nullopt);
    ::SendMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
    // After OK, the program ends with 101 and the set-up failure for a missing runtime.
    EXPECT_EQ(program.wait(60s), 101u);
    EXPECT_EQ(program.error_text(), std::string(setup_failure) + "the WebView2 Runtime is not installed\n");
}

TEST(WindowsProgram, WithARuntimeEndsWith101WithAPlainErrorAndNoDialog) {
    test::RuntimeKeys keys;
    // Records an installed version under the current user's hive for one of the runtime keys.
    ASSERT_EQ(reg_add(L"HKCU\\" + test::RuntimeKeys::path(runtime_keys[2]), L"120.0.2210.91"), 0u);
    Program program;
    ASSERT_TRUE(program.started());

    // With a runtime found, no dialog appears, and the program ends with a plain error that names
    // the version.
    EXPECT_EQ(wait_for_window(program, 60s), nullptr);
    EXPECT_EQ(program.wait(60s), 101u);
    EXPECT_EQ(program.error_text(), std::string(setup_failure) +
                                        "WebView2 Runtime 120.0.2210.91 is installed, but this build cannot host "
                                        "WebView2\n");
}

TEST(WindowsProgram, WithARuntimeInTheFolderVariableEndsWith101WithAPlainErrorAndNoDialog) {
    test::RuntimeKeys keys;  // none registered: only the folder can hold one
    test::RuntimeFolders folders;
    test::FolderVariable variable;
    // Points WEBVIEW2_BROWSER_EXECUTABLE_FOLDER at a folder that holds a runtime.
    variable.set(folders.with().native());
    Program program;
    ASSERT_TRUE(program.started());

    EXPECT_EQ(wait_for_window(program, 60s), nullptr);
    EXPECT_EQ(program.wait(60s), 101u);
    // The message names the folder taken from the variable.
    EXPECT_EQ(program.error_text(), std::string(setup_failure) + "WebView2 Runtime in " +
                                        os::to_utf8(folders.with().native()) +
                                        " is present, but this build cannot host WebView2\n");
}

}  // namespace
}  // namespace velmora::win32
