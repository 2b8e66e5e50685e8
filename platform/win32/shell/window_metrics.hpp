// What Windows tells about monitors and window frames, for placing and sizing windows in
// device pixels. Functions of newer systems are looked up at run time and have fallbacks.
#pragma once

#include <windows.h>

#include "platform/config/window_settings.hpp"
#include "platform/shell/window_geometry.hpp"

namespace velmora::win32 {

// Makes the process DPI-aware per monitor, so that sizes are the monitors' own pixels: the
// second version of per-monitor awareness where the system has it, else the first, else
// system-wide awareness. Later calls change nothing.
void make_process_dpi_aware();

// The effective dots per inch of the primary monitor, of a monitor, and of a window; 0 where
// the system cannot tell.
unsigned primary_monitor_dpi();
unsigned monitor_dpi(HMONITOR monitor);
unsigned window_dpi(HWND window);

// The primary monitor's work area (without the taskbar).
shell::Rect primary_work_area();

// The frame around the client area of a window of this style at `dpi` (0: the system's).
shell::FrameExtents window_frame(DWORD style, DWORD exStyle, unsigned dpi);

struct WindowStyles {
    DWORD style = 0;
    DWORD exStyle = 0;
    friend bool operator==(const WindowStyles&, const WindowStyles&) = default;
};

// A standard overlapped window: title bar, sizing border, system menu, minimize and maximize.
inline constexpr WindowStyles standard_window_styles{WS_OVERLAPPEDWINDOW, 0};

// The styles that give a window the frame flags of its settings.
WindowStyles window_styles(const config::WindowSettings& settings);

}  // namespace velmora::win32
