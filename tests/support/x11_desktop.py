"""A desktop on a private X server as a user has one, for tests in Python (the Windows
program's under Wine): Xvfb, Debian's openbox as the window manager, and a dock along the
bottom edge that reserves a strip of the screen (_NET_WM_STRUT_PARTIAL), as a panel does.

    with Desktop(1920, 1080, strut=40) as desktop:
        env = dict(os.environ, DISPLAY=desktop.display)
        ...
        desktop.close_window(window)   # as the window manager's close button does

The X server, the manager and the dock end with the desktop, or with the test process.
"""
import ctypes
import os
import signal
import subprocess
import tempfile
import time

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def wait_until(read, ready, timeout):
    """Reads until `ready` holds for what was read or the time is up; gives the last reading."""
    end = time.monotonic() + timeout
    while True:
        value = read()
        if ready(value) or time.monotonic() > end:
            return value
        time.sleep(0.1)


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _start(argv, **kwargs):
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent, start_new_session=True,
                            **kwargs)


def _stop(process):
    if process and process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _xlib():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                  ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    return x


def _number(text):
    try:
        return int(text, 0)
    except ValueError:
        return None


def root_numbers(display, name):
    """The numbers (cardinals, window ids) of a root window property, as xprop reads it; empty
    when it is unset."""
    out = subprocess.run(["xprop", "-display", display, "-root", "-notype", name], capture_output=True,
                         text=True).stdout
    values = out.partition(":")[2] if "=" not in out else out.partition("=")[2]
    return [n for n in map(_number, values.replace(",", " ").split()) if n is not None]


class Desktop:
    def __init__(self, width, height, strut=40):
        self.width, self.height, self.strut = width, height, strut
        self._x = _xlib()
        self._connection = None
        self._server = self._manager = None
        self._home = tempfile.TemporaryDirectory(prefix="velmora-desktop-")
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        read, write = os.pipe()
        self._server = _start(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0",
                               f"{self.width}x{self.height}x24"], pass_fds=(write,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as number:
            self.display = ":" + number.readline().strip()
        if self.display == ":":
            raise RuntimeError("Xvfb did not start")

        env = dict(os.environ, DISPLAY=self.display, HOME=self._home.name,
                   XDG_CONFIG_HOME=os.path.join(self._home.name, "config"))
        self._manager = _start(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        self._wait(lambda: root_numbers(self.display, "_NET_SUPPORTING_WM_CHECK"), "openbox did not take the screen")

        x = self._x
        self._connection = x.XOpenDisplay(self.display.encode())
        if not self._connection:
            raise RuntimeError(f"cannot open display {self.display}")
        c = self._connection
        dock = x.XCreateSimpleWindow(c, x.XDefaultRootWindow(c), 0, self.height - self.strut, self.width, self.strut,
                                     0, 0, 0x303030)
        XA_ATOM, XA_CARDINAL = 4, 6
        kind = (ctypes.c_long * 1)(x.XInternAtom(c, b"_NET_WM_WINDOW_TYPE_DOCK", 0))
        x.XChangeProperty(c, dock, x.XInternAtom(c, b"_NET_WM_WINDOW_TYPE", 0), XA_ATOM, 32, 0, kind, 1)
        # left, right, top, bottom, then the start and end of each edge's strip
        strut = (ctypes.c_long * 12)(0, 0, 0, self.strut, 0, 0, 0, 0, 0, 0, 0, self.width - 1)
        x.XChangeProperty(c, dock, x.XInternAtom(c, b"_NET_WM_STRUT_PARTIAL", 0), XA_CARDINAL, 32, 0, strut, 12)
        x.XChangeProperty(c, dock, x.XInternAtom(c, b"_NET_WM_STRUT", 0), XA_CARDINAL, 32, 0, strut, 4)
        x.XStoreName(c, dock, b"velmora-test-dock")
        # The manager has taken the dock once the work area leaves its strip out. openbox
        # announces itself before it manages new windows, and leaves one mapped too early
        # alone: such a dock is mapped again.
        expected = [0, 0, self.width, self.height - self.strut]
        end = time.monotonic() + 20
        while True:
            x.XMapWindow(c, dock)
            x.XSync(c, 0)
            try:
                self._wait(lambda: root_numbers(self.display, "_NET_WORKAREA")[:4] == expected, "", timeout=1)
                return
            except RuntimeError:
                if time.monotonic() > end:
                    raise RuntimeError(f"the work area never became {expected}") from None
            x.XUnmapWindow(c, dock)
            x.XSync(c, 0)

    @staticmethod
    def _wait(ready, failure, timeout=20):
        end = time.monotonic() + timeout
        while not ready():
            if time.monotonic() > end:
                raise RuntimeError(failure)
            time.sleep(0.05)

    def close_window(self, window):
        """Asks the window manager to close `window` (_NET_CLOSE_WINDOW), as its close button does."""
        x, c = self._x, self._connection
        event = _Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x.XInternAtom(c, b"_NET_CLOSE_WINDOW", 0)
        event.xclient.format = 32
        event.xclient.data[1] = 2  # from a pager or taskbar: the user's own request
        mask = (1 << 19) | (1 << 20)  # SubstructureNotify, SubstructureRedirect
        x.XSendEvent(c, x.XDefaultRootWindow(c), 0, mask, ctypes.byref(event))
        x.XSync(c, 0)

    def stop(self):
        if self._connection:
            self._x.XCloseDisplay(self._connection)
            self._connection = None
        _stop(self._manager)
        _stop(self._server)
        self._manager = self._server = None
        self._home.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
