#!/usr/bin/env python3
"""The user's pointer and keyboard under mutter, and its screen, through mutter's own
RemoteDesktop and ScreenCast D-Bus services. Reads one command a line on stdin and answers
"ok" (or "error: why") on stdout:
  move X Y            pointer to a point of the screen
  button N 1|0        press / release button N (1 left, 2 middle, 3 right)
  key CODE 1|0        press / release a key by its evdev code
  shot FILE           the screen as a PNG, as the compositor shows it
The session lives as long as this process."""
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gio, GLib, Gst  # noqa: E402

BUTTONS = {1: 0x110, 2: 0x112, 3: 0x111}  # BTN_LEFT, BTN_MIDDLE, BTN_RIGHT
TIMEOUT_MS = 10000


def call(bus, name, path, iface, method, args=None, reply=None):
    return bus.call_sync(name, path, iface, method, args, reply and GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    rd_name = "org.gnome.Mutter.RemoteDesktop"
    sc_name = "org.gnome.Mutter.ScreenCast"
    (rd_path,) = call(bus, rd_name, "/org/gnome/Mutter/RemoteDesktop", rd_name, "CreateSession",
                      None, "(o)").unpack()
    (session_id,) = call(bus, rd_name, rd_path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (rd_name + ".Session", "SessionId")),
                         "(v)").unpack()
    (sc_path,) = call(bus, sc_name, "/org/gnome/Mutter/ScreenCast", sc_name, "CreateSession",
                      GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                                GLib.Variant("s", session_id)},)),
                      "(o)").unpack()
    # The whole virtual monitor, without the cursor drawn into the frames.
    (stream,) = call(bus, sc_name, sc_path, sc_name + ".Session", "RecordMonitor",
                     GLib.Variant("(sa{sv})", ("", {"cursor-mode": GLib.Variant("u", 0)})),
                     "(o)").unpack()
    loop = GLib.MainLoop()
    node = []

    def on_stream(_bus, _sender, _path, _iface, _signal, params):
        node.append(params.unpack()[0])
        loop.quit()

    bus.signal_subscribe(sc_name, sc_name + ".Stream", "PipeWireStreamAdded", stream, None,
                         Gio.DBusSignalFlags.NONE, on_stream)
    call(bus, rd_name, rd_path, rd_name + ".Session", "Start")
    GLib.timeout_add(TIMEOUT_MS, loop.quit)
    loop.run()
    if not node:
        print("error: no PipeWire stream from the screen cast", flush=True)
        return 1
    frames = Frames(node[0])
    session = rd_name + ".Session"
    # The first key of a new session goes missing: spend it on a Shift.
    time.sleep(0.5)
    for pressed in (True, False):
        call(bus, rd_name, rd_path, session, "NotifyKeyboardKeycode",
             GLib.Variant("(ub)", (42, pressed)))
    time.sleep(0.3)
    print("ready %d" % node[0], flush=True)

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == "move":
                call(bus, rd_name, rd_path, session, "NotifyPointerMotionAbsolute",
                     GLib.Variant("(sdd)", (stream, float(words[1]), float(words[2]))))
            elif words[0] == "button":
                call(bus, rd_name, rd_path, session, "NotifyPointerButton",
                     GLib.Variant("(ib)", (BUTTONS[int(words[1])], words[2] == "1")))
            elif words[0] == "key":
                call(bus, rd_name, rd_path, session, "NotifyKeyboardKeycode",
                     GLib.Variant("(ub)", (int(words[1], 0), words[2] == "1")))
            elif words[0] == "shot":
                frames.save(words[1])
            elif words[0] == "quit":
                break
            else:
                raise ValueError("unknown command " + words[0])
            print("ok", flush=True)
        except Exception as e:  # the test reads the reason
            print("error: %s" % str(e).replace("\n", " "), flush=True)
    frames.pipeline.set_state(Gst.State.NULL)
    call(bus, rd_name, rd_path, session, "Stop")
    return 0


class Frames:
    """Keeps the newest frame of the screen cast. mutter sends a frame only when something on
    the screen changed, so the newest one received is what the screen shows now."""

    def __init__(self, node):
        Gst.init(None)
        self.pipeline = Gst.parse_launch(
            "pipewiresrc path=%d always-copy=true ! videoconvert ! video/x-raw,format=RGBx ! "
            "appsink name=sink emit-signals=true max-buffers=1 drop=true sync=false" % node)
        self.sample = None
        self.lock = threading.Lock()
        self.pipeline.get_by_name("sink").connect("new-sample", self.on_sample)
        self.pipeline.set_state(Gst.State.PLAYING)

    def on_sample(self, sink):
        sample = sink.emit("pull-sample")
        with self.lock:
            self.sample = sample
        return Gst.FlowReturn.OK

    def save(self, path):
        deadline = time.monotonic() + TIMEOUT_MS / 1000
        while True:
            with self.lock:
                sample = self.sample
            if sample is not None:
                break
            if time.monotonic() > deadline:
                raise RuntimeError("no frame from the screen cast")
            time.sleep(0.05)
        caps = sample.get_caps().get_structure(0)
        width, height = caps.get_value("width"), caps.get_value("height")
        buf = sample.get_buffer()
        ok, info = buf.map(Gst.MapFlags.READ)
        if not ok:
            raise RuntimeError("cannot read the frame")
        try:
            data = bytes(info.data)
        finally:
            buf.unmap(info)
        stride = len(data) // height
        rows = b"".join(data[y * stride:y * stride + width * 4] for y in range(height))
        with tempfile.NamedTemporaryFile(suffix=".rgba") as raw:
            raw.write(rows)
            raw.flush()
            subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8",
                            "rgba:" + raw.name, "-alpha", "off", "png24:" + path],
                           check=True, timeout=20)


if __name__ == "__main__":
    sys.exit(main())
