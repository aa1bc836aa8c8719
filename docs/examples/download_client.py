#!/usr/bin/env python3
"""Ask an installed launcher to download packs, speaking the wire format of docs/ipc-wire.md.

Usage: download_client.py LAUNCHER_PATH TASK [TASK...]
    TASK: pack names separated by "|", e.g. "maps.pkg|voices_en.pkg"

Publishes a window, creates the download pipe, starts the launcher with "/download <window>",
requests every task once the launcher is ready and prints what the launcher reports. Exits 0
when every task completed, 1 otherwise. Standard library only.
"""
import fcntl
import os
import selectors
import socket
import struct
import subprocess
import sys

WM_DOWNLOAD_TASK, WM_DOWNLOAD_READY, WM_DOWNLOAD_RESULT = 2574, 2674, 2675
STATUS = {1: "unreadable", 2: "launcher finishing", 3: "complete"}
HEADER = struct.Struct("<4sB3xiIQqQII")  # 48 bytes: magic, kind, target, msg, wParam, lParam, ...


def ipc_dir():
    root = os.environ.get("LAUNCHER_SYSTEM_ROOT") or "/"
    path = os.path.join(root, "tmp", ".launcher-ipc-%d" % os.geteuid())
    os.makedirs(path, mode=0o700, exist_ok=True)
    st = os.lstat(path)
    if st.st_uid != os.geteuid() or st.st_mode & 0o077:
        sys.exit("refusing the IPC folder %s (not ours, or open to others)" % path)
    return path


def listen(path):
    """A listening Unix stream socket at path, mode 0600."""
    if os.path.exists(path):
        os.unlink(path)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    os.chmod(path, 0o600)
    s.listen(0)
    return s


def publish_window(folder, handle):
    sock = listen(os.path.join(folder, "wnd-%d" % handle))
    info = os.path.join(folder, "wnd-%d.info" % handle)
    with open(info + ".tmp", "w") as f:
        os.fchmod(f.fileno(), 0o600)
        f.write("pid=%d\nclass=ExampleDownloadClient\ntitle=Example\n" % os.getpid())
    os.rename(info + ".tmp", info)
    return sock


def trusted(conn):
    """The peer runs as this user or as root (SO_PEERCRED: pid, uid, gid)."""
    creds = conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    _, uid, _ = struct.unpack("3i", creds)
    return uid in (0, os.geteuid())


CONNECTIONS = {}  # target window -> connection: frames on one connection keep their order


def post(folder, target, msg, wparam, lparam):
    """Posts one message (frame kind 1) to another process's window."""
    conn = CONNECTIONS.get(target)
    if conn is None:
        conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        conn.connect(os.path.join(folder, "wnd-%d" % target))
        if not trusted(conn):
            sys.exit("window %d belongs to another user" % target)
        CONNECTIONS[target] = conn
    conn.sendall(HEADER.pack(b"LWM1", 1, target, msg, wparam, lparam, 0, 0, 0))


def read_frames(conn, buffered):
    """Complete frames received on a connection to our window; None once it closed."""
    data = conn.recv(4096)
    if not data:
        return None
    buffered += data
    frames = []
    while len(buffered) >= HEADER.size:
        magic, kind, target, msg, wparam, lparam, _, _, size = HEADER.unpack_from(buffered)
        if magic != b"LWM1":
            return None  # malformed: stop reading this connection
        if len(buffered) < HEADER.size + size:
            break
        del buffered[: HEADER.size + size]
        frames.append((msg, wparam, lparam))
    return frames


def encode_task(text):
    data = text.encode("utf-16-le")
    if not data or len(data) > 2046:
        sys.exit("a task text takes 1 to 2046 bytes: %r" % text)
    return data


def main(launcher_path, tasks):
    folder = ipc_dir()
    handle = os.getpid()  # one window: its handle is the process id
    window = publish_window(folder, handle)
    pipe_path = os.path.join(folder, "pipe-launcher_%d" % handle)
    lock = open(pipe_path + ".lock", "a")
    os.chmod(lock.name, 0o600)
    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)  # held while the pipe lives: "busy"
    pipe_server = listen(pipe_path)
    launcher = subprocess.Popen([launcher_path, "/download", str(handle)])

    sel = selectors.DefaultSelector()
    sel.register(window, selectors.EVENT_READ, None)
    pipe = None
    results = {}
    finished = False
    try:
        while not finished:
            events = sel.select(timeout=1)
            if not events and launcher.poll() is not None:
                print("the launcher ended without saying so")
                break
            for key, _ in events:
                if key.fileobj is window:  # a process connects to post to our window
                    conn, _ = window.accept()
                    if not trusted(conn):
                        conn.close()
                        continue
                    sel.register(conn, selectors.EVENT_READ, bytearray())
                    continue
                frames = read_frames(key.fileobj, key.data)
                if frames is None:
                    sel.unregister(key.fileobj)
                    key.fileobj.close()
                    continue
                for msg, wparam, lparam in frames:
                    if msg == WM_DOWNLOAD_READY and lparam == 0:
                        # The launcher connected to the pipe before it said so.
                        pipe_server.settimeout(5)
                        pipe, _ = pipe_server.accept()
                        pipe_server.close()  # one client: the pipe is busy from now on
                        if not trusted(pipe):
                            sys.exit("the pipe's peer is another user")
                        print("launcher %d ready" % wparam)
                        for task_id, text in enumerate(tasks, start=1):
                            data = encode_task(text)
                            pipe.sendall(data)  # the text first, then the announcement
                            post(folder, wparam, WM_DOWNLOAD_TASK, task_id, len(data))
                    elif msg == WM_DOWNLOAD_READY:
                        print("the launcher cannot serve downloads")
                    elif msg == WM_DOWNLOAD_RESULT:
                        print("task %d: %s" % (wparam, STATUS.get(lparam, lparam)))
                        if lparam == 2:
                            finished = True
                        else:
                            results[wparam] = lparam
    finally:
        launcher.wait()
        for name in ("wnd-%d" % handle, "wnd-%d.info" % handle, "pipe-launcher_%d" % handle,
                     "pipe-launcher_%d.lock" % handle):
            try:
                os.unlink(os.path.join(folder, name))
            except FileNotFoundError:
                pass
    complete = all(results.get(i) == 3 for i in range(1, len(tasks) + 1))
    return 0 if complete else 1


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
