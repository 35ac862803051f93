#!/usr/bin/env python3
"""Starts kwin_wayland with its XWayland on a display number we choose, the way Plasma's
kwin_wayland_wrapper does: the X lock file and the listening sockets made here, handed over.
Usage: kwin_launch.py NUMBER KWIN [ARGS...]; takes NUMBER or, where another has taken it
meanwhile, the next free one (the lock file, which names this process, says which); removes the
lock file and socket when KWin ends."""
import os
import signal
import socket
import subprocess
import sys


def main():
    first = int(sys.argv[1])
    kwin = sys.argv[2:]
    os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
    for number in range(first, first + 20):
        lock = "/tmp/.X%d-lock" % number
        path = "/tmp/.X11-unix/X%d" % number
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            continue  # another run's, started at the same moment
        break
    else:
        sys.stderr.write("kwin_launch.py: no free X display from :%d\n" % first)
        return 1
    os.write(fd, b"%10d\n" % os.getpid())
    os.close(fd)
    try:
        if os.path.exists(path):
            os.unlink(path)
        unix = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        unix.bind(path)
        unix.listen(16)
        abstract = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        abstract.bind("\0" + path)
        abstract.listen(16)
        fds = [unix.fileno(), abstract.fileno()]
        args = kwin + ["--xwayland-display", ":%d" % number]
        for f in fds:
            args += ["--xwayland-fd", str(f)]
        proc = subprocess.Popen(args, pass_fds=fds)
        unix.close()
        abstract.close()
        try:
            return proc.wait()
        except KeyboardInterrupt:
            return 1
        finally:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
    finally:
        for f in (lock, path):
            try:
                os.unlink(f)
            except FileNotFoundError:
                pass


def on_term(*_):
    raise KeyboardInterrupt  # the test stops us with SIGTERM: end KWin and clean up


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, on_term)
    sys.exit(main())
