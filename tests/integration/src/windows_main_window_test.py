#!/usr/bin/env python3
"""The Windows program's main window under Wine, on a desktop as users have one: a private
X server with openbox and a dock that reserves 40 pixels at the bottom, at 96 and at 144 dots
per inch (the prefix's LogPixels). The program is velmora.exe's start-up with a stand-in web
view. Everything is read from outside the program: what X owns (title, icon, mapping, focus,
the client window's place) with xprop, xwininfo and xdotool, and the Win32 geometry from a
separate probe process, as UI tests do on Windows.

windows_main_window_test.py WINE_RUN PREFIX PROGRAM PROBE ICON_PNG
"""
import os
import re
import signal
import struct
import subprocess
import sys
import time
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from x11_desktop import Desktop, root_numbers, wait_until  # noqa: E402

WINE_RUN = PREFIX = PROGRAM = PROBE = ICON_PNG = None
TITLE = "维莫拉 · 全网影视"
STRUT = 40

WS_VISIBLE, WS_CAPTION, WS_SYSMENU, WS_THICKFRAME = 0x10000000, 0x00C00000, 0x00080000, 0x00040000
WS_MINIMIZEBOX, WS_MAXIMIZEBOX = 0x00020000, 0x00010000
WS_EX_TOOLWINDOW, WS_EX_APPWINDOW, WS_EX_TOPMOST = 0x80, 0x40000, 0x8


def png_rgba(path):
    """The pixels of an 8-bit RGBA PNG without interlacing, rows of (r, g, b, a)."""
    data = Path(path).read_bytes()
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        chunks.setdefault(kind, b"")
        chunks[kind] += data[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    assert (depth, colour, interlace) == (8, 6, 0), "an 8-bit RGBA PNG without interlacing"
    raw, stride, rows, previous = zlib.decompress(chunks[b"IDAT"]), width * 4, [], bytes(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                nearest = min((abs(p - left), 0, left), (abs(p - up), 1, up), (abs(p - corner), 2, corner))[2]
                line[i] = (line[i] + nearest) & 0xFF
        previous = bytes(line)
        rows.append([tuple(line[i:i + 4]) for i in range(0, stride, 4)])
    return rows


class MainWindow:
    """The cases, for a desktop of SCREEN pixels at DPI dots per inch."""
    SCREEN = DPI = INNER = MINIMUM = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(*cls.SCREEN, strut=STRUT)
        cls.env = dict(os.environ, DISPLAY=cls.desktop.display, LC_ALL="C.UTF-8")
        # Wine's desktop keeps the display of its session's first program.
        cls.wine("--wait-session")
        cls.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                 "/d", str(cls.DPI), "/f", check=True)

    @classmethod
    def tearDownClass(cls):
        cls.wine("reg", "delete", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/f")
        cls.wine("--wait-session")
        cls.desktop.stop()

    @classmethod
    def wine(cls, *args, check=False):
        return subprocess.run([WINE_RUN, "--prefix", PREFIX, *args], env=cls.env, capture_output=True, text=True,
                              timeout=300, check=check)

    def setUp(self):
        self.program = subprocess.Popen([WINE_RUN, "--prefix", PREFIX, PROGRAM], env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)
        self.window = wait_until(self.x_window, lambda w: w or self.program.poll() is not None, 120)
        if not self.window:
            self.fail(f"no window; the program ended with {self.program.poll()}: "
                      f"{self.program.stderr.read().decode(errors='replace')}")
        self.geometry = wait_until(self.probe, lambda g: g and self.x_area() == g["client_area"], 20)

    def tearDown(self):
        if self.program.poll() is None:
            self.desktop.close_window(self.window)
            try:
                self.program.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(self.program.pid, signal.SIGKILL)
                self.program.wait()
        self.program.stderr.close()

    # What X tells.
    def xtool(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True).stdout

    def x_window(self):
        found = self.xtool("xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$").split()
        return int(found[0]) if found else None

    def x_info(self):
        out = self.xtool("xwininfo", "-id", str(self.window))
        field = lambda name: re.search(rf"{name}:\s+(\S+)", out).group(1)
        return {"area": [int(field("Absolute upper-left X")), int(field("Absolute upper-left Y")),
                         int(field("Width")), int(field("Height"))], "map state": field("Map State")}

    def x_area(self):
        return self.x_info()["area"]

    def x_property(self, name, form=None):
        args = ["xprop", "-id", str(self.window), "-notype"] + (["-f", name, form] if form else []) + [name]
        return self.xtool(*args).partition("=")[2].strip()

    def x_icons(self):
        values = [int(v) for v in self.x_property("_NET_WM_ICON", "32c").replace(",", " ").split()]
        icons = {}
        while len(values) >= 2:
            width, height = values[:2]
            icons[(width, height)] = values[2:2 + width * height]
            values = values[2 + width * height:]
        return icons

    # What Win32 tells another process.
    def probe(self):
        result = self.wine(PROBE, TITLE)
        if result.returncode != 0:
            return None
        lines = dict(line.split(" ", 1) for line in result.stdout.splitlines() if " " in line)
        numbers = {key: [int(v, 16) if key == "style" else int(v) for v in value.split()]
                   for key, value in lines.items()}
        client = numbers["client"]
        numbers["client_area"] = [client[0], client[1], client[2] - client[0], client[3] - client[1]]
        return numbers

    def test_inner_size_centring_and_frame_in_the_work_area(self):
        g = self.geometry
        self.assertEqual(g["dpi"], [self.DPI], "the prefix's LogPixels")
        work = [0, 0, self.SCREEN[0], self.SCREEN[1] - STRUT]
        self.assertEqual(g["work"], work, "the work area leaves the dock's strut out")
        self.assertEqual(root_numbers(self.desktop.display, "_NET_WORKAREA")[:4], work)

        left, top, right, bottom = g["client"]
        self.assertEqual([right - left, bottom - top], list(self.INNER))
        # The window is the client area inside the frame of a standard overlapped window.
        fl, ft, fr, fb = g["frame"]
        self.assertEqual(g["window"], [left - fl, top - ft, right + fr, bottom + fb])
        # Centred by its outer size: the inner size, the frame's full width and the part above.
        outer_width, outer_height = self.INNER[0] + fl + fr, self.INNER[1] + ft
        self.assertAlmostEqual(g["window"][0], (work[2] - outer_width) // 2, delta=1)
        self.assertAlmostEqual(g["window"][1], (work[3] - outer_height) // 2, delta=1)

        x = self.x_info()
        self.assertEqual(x["map state"], "IsViewable")
        self.assertEqual(x["area"], g["client_area"], "X shows the client area where Win32 has it")
        print(f"\n  {self.DPI} dpi: work area {work}, frame {g['frame']}, window {g['window']}, "
              f"client {g['client']}", file=sys.stderr)

    def test_title_icon_frame_flags_focus_and_taskbar(self):
        self.assertEqual(self.x_property("_NET_WM_NAME"), f'"{TITLE}"')
        icons = self.x_icons()
        self.assertIn((32, 32), icons)
        expected = [a << 24 | r << 16 | g << 8 | b for row in png_rgba(ICON_PNG) for r, g, b, a in row]
        self.assertEqual(icons[(32, 32)], expected, "the window icon's pixels")

        style, ex_style = self.geometry["style"]
        for flag, name in [(WS_VISIBLE, "visible"), (WS_CAPTION, "title bar"), (WS_SYSMENU, "closable"),
                           (WS_THICKFRAME, "resizable"), (WS_MINIMIZEBOX, "minimizable"),
                           (WS_MAXIMIZEBOX, "maximizable")]:
            self.assertTrue(style & flag, name)
        self.assertEqual(ex_style & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), 0)
        self.assertTrue(ex_style & WS_EX_APPWINDOW, "a taskbar button")
        self.assertEqual(self.geometry["owner"], [0])
        actions = self.x_property("_NET_WM_ALLOWED_ACTIONS")
        for action in ["RESIZE", "MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "CLOSE"]:
            self.assertIn(f"_NET_WM_ACTION_{action}", actions)
        self.assertNotIn("SKIP_TASKBAR", self.x_property("_NET_WM_STATE"))
        self.assertEqual(root_numbers(self.desktop.display, "_NET_ACTIVE_WINDOW"), [self.window], "focused")

    def test_a_resize_through_the_window_manager_stops_at_the_minimum_size(self):
        self.xtool("xdotool", "windowsize", str(self.window), "500", "300")
        # Wine gives the manager no minimum: X takes the size, Win32 keeps its minimum.
        self.assertEqual(wait_until(self.x_area, lambda a: a[2:] == [500, 300], 20)[2:], [500, 300])
        client = wait_until(self.probe, lambda g: g and g["client_area"][2:] == list(self.MINIMUM), 20)
        self.assertEqual(client["client_area"][2:], list(self.MINIMUM))

    def test_closing_the_window_ends_the_program_with_0(self):
        self.desktop.close_window(self.window)
        self.assertEqual(self.program.wait(60), 0, self.program.stderr.read().decode(errors="replace"))


class At96Dpi(MainWindow, unittest.TestCase):
    SCREEN, DPI, INNER, MINIMUM = (1920, 1080), 96, (1280, 820), (1024, 680)


class At144Dpi(MainWindow, unittest.TestCase):
    # Wine cuts a window larger than the screen to the work area.
    SCREEN, DPI, INNER, MINIMUM = (2560, 1600), 144, (1920, 1230), (1536, 1020)


if __name__ == "__main__":
    WINE_RUN, PREFIX, PROGRAM, PROBE, ICON_PNG = sys.argv[1:6]
    unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
