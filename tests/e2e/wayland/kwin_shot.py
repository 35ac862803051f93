#!/usr/bin/env python3
"""The screen as KWin shows it, through its ScreenShot2 D-Bus service, saved as a PNG.
Usage: kwin_shot.py FILE [X Y W H]   (default: the whole 1024x768 screen)"""
import os
import subprocess
import sys
import tempfile
import threading

from gi.repository import Gio, GLib

QIMAGE_BYTE_ORDERS = {4: "bgra", 5: "bgra", 6: "bgra"}  # RGB32, ARGB32, ARGB32 premultiplied


def main():
    out = sys.argv[1]
    x, y, w, h = (int(v) for v in (sys.argv[2:6] or (0, 0, 1024, 768)))
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    fds.append(write_end)
    os.close(write_end)
    data = []
    # The image comes through the pipe while the call is still open: read it alongside.
    reader = threading.Thread(target=lambda: data.append(read_all(read_end)))
    reader.start()
    options = {"native-resolution": GLib.Variant("b", True),
               "include-cursor": GLib.Variant("b", False)}
    reply, _ = bus.call_with_unix_fd_list_sync(
        "org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
        "CaptureArea", GLib.Variant("(iiuua{sv}h)", (x, y, w, h, options, 0)),
        GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
    fds = None
    reader.join(10)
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


if __name__ == "__main__":
    main()
