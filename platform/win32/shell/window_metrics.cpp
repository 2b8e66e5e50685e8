/*
 * Gives window code its DPI and frame measurements across Windows versions. Newer system functions
 * are looked up at run time, and each one falls back to an older call when it is missing or fails:
 * per-monitor DPI awareness, monitor and window DPI, the primary work area and the frame that
 * styles add around a client area. A DPI of 0 means unknown, and window_frame then measures
 * without DPI.
 */
#include "platform/win32/shell/window_metrics.hpp"

#include <shellscalingapi.h>

namespace velmora::win32 {

namespace {

// Looks a function up by name, so the program still starts where the function does not exist.
template <class Function>
Function* system_function(const wchar_t* module, const char* name) {
    HMODULE loaded = ::GetModuleHandleW(module);
    // A module not yet in the process is loaded only from the system directory and stays loaded.
    if (!loaded) loaded = ::LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return loaded ? reinterpret_cast<Function*>(reinterpret_cast<void*>(::GetProcAddress(loaded, name))) : nullptr;
}

}  // namespace

void make_process_dpi_aware() {
    if (auto* set = system_function<decltype(::SetProcessDpiAwarenessContext)>(L"user32.dll",
                                                                               "SetProcessDpiAwarenessContext")) {
        // Tries per-monitor awareness v2, then v1, then shcore's per-monitor setting, then
        // system-wide awareness. The first that succeeds stops the chain.
        if (set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) || set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return;
    }
    if (auto* set = system_function<decltype(::SetProcessDpiAwareness)>(L"shcore.dll", "SetProcessDpiAwareness"))
        if (set(PROCESS_PER_MONITOR_DPI_AWARE) == S_OK) return;
    ::SetProcessDPIAware();
}

unsigned monitor_dpi(HMONITOR monitor) {
    if (auto* get = system_function<decltype(::GetDpiForMonitor)>(L"shcore.dll", "GetDpiForMonitor")) {
        UINT x = 0, y = 0;
        // Only the horizontal DPI is used. A null monitor or a zero result falls back to the
        // screen's DPI.
        if (monitor && get(monitor, MDT_EFFECTIVE_DPI, &x, &y) == S_OK && x) return x;
    }
    // Before per-monitor scaling, every monitor has the system's.
    HDC screen = ::GetDC(nullptr);
    // 0 signals an unknown DPI to the caller.
    if (!screen) return 0;
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : 0;
}

// The point (0, 0) is the primary monitor's top-left corner.
unsigned primary_monitor_dpi() { return monitor_dpi(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)); }

unsigned window_dpi(HWND window) {
    if (auto* get = system_function<decltype(::GetDpiForWindow)>(L"user32.dll", "GetDpiForWindow"))
        if (const UINT dpi = get(window)) return dpi;
    return monitor_dpi(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

shell::Rect primary_work_area() {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    RECT area{};
    if (::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info))
        area = info.rcWork;
    else
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // Turns edges into size: rcWork {0, 0, 1920, 1040} gives width 1920 and height 1040.
    return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

shell::FrameExtents window_frame(DWORD style, DWORD exStyle, unsigned dpi) {
    RECT rect{};
    auto* adjust = system_function<decltype(::AdjustWindowRectExForDpi)>(L"user32.dll", "AdjustWindowRectExForDpi");
    // Without the DPI-aware function, or with a DPI of 0, the frame comes at the system DPI.
    if (!(adjust && dpi && adjust(&rect, style, FALSE, exStyle, dpi))) ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    // Grows an empty rectangle, so negated left and top are the extents: {-8, -31, 8, 8} gives
    // left 8, top 31, right 8, bottom 8.
    return {.left = -rect.left, .right = rect.right, .top = -rect.top, .bottom = rect.bottom};
}

WindowStyles window_styles(const config::WindowSettings& settings) {
    WindowStyles styles;
    // With decorations there is a caption and system menu, and a thick frame only when resizable.
    if (settings.decorations) {
        styles.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
        if (settings.resizable) styles.style |= WS_THICKFRAME;
    } else {
        // Without decorations the window is a bare popup with no caption or border.
        styles.style = WS_POPUP;
    }
    if (settings.minimizable) styles.style |= WS_MINIMIZEBOX;
    // A window that cannot be resized gets no maximize box, even when maximizable.
    if (settings.maximizable && settings.resizable) styles.style |= WS_MAXIMIZEBOX;
    // A tool window has no taskbar button; an application window always has one.
    styles.exStyle = settings.skipTaskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    // Topmost is added on top of either taskbar style.
    if (settings.alwaysOnTop) styles.exStyle |= WS_EX_TOPMOST;
    return styles;
}

}  // namespace velmora::win32
