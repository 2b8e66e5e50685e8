// What Windows tells another process about a top-level window, found by its title, as a UI
// test tool reads it: window_probe TITLE prints
//   dpi N              the system's dots per inch (GetDeviceCaps LOGPIXELSX)
//   work L T R B       the primary monitor's work area
//   frame L T R B      the frame of a standard overlapped window at that dpi, each side's width
//   window L T R B     GetWindowRect
//   client L T R B     GetClientRect, in screen coordinates
//   style S EX         the window's styles, in hexadecimal
//   owner 0|1          whether the window has an owner
// and ends with 0, or with 2 when no window has the title.
#include <windows.h>

#include <cstdio>

namespace {

void print_rect(const char* name, const RECT& rect) {
    std::printf("%s %ld %ld %ld %ld\n", name, rect.left, rect.top, rect.right, rect.bottom);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 1;
    // As UI test tools are: coordinates in the monitors' own pixels.
    ::SetProcessDPIAware();
    HWND window = ::FindWindowW(nullptr, argv[1]);
    if (!window) return 2;

    HDC screen = ::GetDC(nullptr);
    std::printf("dpi %d\n", ::GetDeviceCaps(screen, LOGPIXELSX));
    ::ReleaseDC(nullptr, screen);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    print_rect("work", monitor.rcWork);
    RECT frame{};
    ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    print_rect("frame", RECT{-frame.left, -frame.top, frame.right, frame.bottom});

    RECT outer{};
    ::GetWindowRect(window, &outer);
    print_rect("window", outer);
    RECT client{};
    ::GetClientRect(window, &client);
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    print_rect("client", client);
    std::printf("style %lx %lx\n", static_cast<unsigned long>(::GetWindowLongPtrW(window, GWL_STYLE)),
                static_cast<unsigned long>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
    std::printf("owner %d\n", ::GetWindow(window, GW_OWNER) ? 1 : 0);
    return 0;
}
