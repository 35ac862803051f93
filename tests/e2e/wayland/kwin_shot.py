#!/usr/bin/env python3
"""The screen as KWin shows it, through its ScreenShot2 D-Bus service, saved as a PNG.
Usage: kwin_shot.py FILE [X Y W H]   (default: the whole 1024x768 screen)
       kwin_shot.py --offered          (status 0 when KWin offers the service now)
Gives up after 30 s in all (KWin without OpenGL compositing offers no such service, and a
picture that never comes must not hold up the run)."""
import os
import signal
import subprocess
import sys
import tempfile
import threading

from gi.repository import Gio, GLib

BOUND_S = 30

QIMAGE_BYTE_ORDERS = {4: "bgra", 5: "bgra", 6: "bgra"}  # RGB32, ARGB32, ARGB32 premultiplied


def offered(bus):
    try:
        (xml,) = bus.call_sync("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2",
                               "org.freedesktop.DBus.Introspectable", "Introspect", None,
                               GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000,
                               None).unpack()
    except GLib.Error:
        return False
    return "CaptureArea" in xml


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    if sys.argv[1] == "--offered":
        return 0 if offered(bus) else 1
    out = sys.argv[1]
    x, y, w, h = (int(v) for v in (sys.argv[2:6] or (0, 0, 1024, 768)))
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    fds.append(write_end)
    os.close(write_end)
    data = []
    # The image comes through the pipe while the call is still open: read it alongside.
    # A daemon: a call that fails leaves it waiting on a pipe that KWin never closes.
    reader = threading.Thread(target=lambda: data.append(read_all(read_end)), daemon=True)
    reader.start()
    options = {"native-resolution": GLib.Variant("b", True),
               "include-cursor": GLib.Variant("b", False)}
    try:
        reply, _ = bus.call_with_unix_fd_list_sync(
            "org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
            "CaptureArea", GLib.Variant("(iiuua{sv}h)", (x, y, w, h, options, 0)),
            GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
    except GLib.Error as e:
        raise SystemExit("no screenshot from KWin: %s" % e.message)
    fds = None
    reader.join(10)
    if reader.is_alive():
        raise SystemExit("KWin sent no image within 10 s")
    (meta,) = reply.unpack()
    if meta.get("type") != "raw" or meta.get("format") not in QIMAGE_BYTE_ORDERS:
        raise SystemExit("unexpected image %r" % meta)
    width, height, stride = meta["width"], meta["height"], meta["stride"]
    raw = data[0] if data else b""
    if len(raw) < stride * height:
        raise SystemExit("short image: %d of %d bytes" % (len(raw), stride * height))
    rows = b"".join(raw[r * stride:r * stride + width * 4] for r in range(height))
    with tempfile.NamedTemporaryFile(suffix=".raw") as f:
        f.write(rows)
        f.flush()
        subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8",
                        "%s:%s" % (QIMAGE_BYTE_ORDERS[meta["format"]], f.name), "-alpha", "off",
                        "png24:" + out], check=True, timeout=20)


def read_all(fd):
    chunks = []
    with os.fdopen(fd, "rb") as f:
        while True:
            chunk = f.read(1 << 16)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


def on_alarm(*_):
    sys.stderr.write("kwin_shot.py: no picture within %d s\n" % BOUND_S)
    os._exit(1)  # the reader thread may be stuck in a read: end the process as it is


if __name__ == "__main__":
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(BOUND_S)
    sys.exit(main())
