#!/usr/bin/env python3
"""A minimal GDB client for the window test: connects to PORT, lets the game run, stops it
with Ctrl-C and writes "stopped" to STATUS_FILE; then, with `kill`, ends the session with a
'k' packet, or with `hold` keeps the machine stopped until the emulator closes the connection
(written as "closed"). Every wait is bounded."""
import re
import socket
import sys
import time


def main():
    port, mode, status = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    s = socket.create_connection(("127.0.0.1", port), timeout=20)
    buf = b""

    def reply():
        nonlocal buf
        while True:
            m = re.search(rb"\$([^#]*)#..", buf)
            if m:
                buf = buf[m.end():]
                s.sendall(b"+")
                return m.group(1).decode()
            data = s.recv(4096)
            if not data:
                return None
            buf += data

    def ask(payload):
        s.sendall(b"$%s#%02x" % (payload.encode(), sum(payload.encode()) & 0xFF))
        return reply()

    if ask("?") != "T05":
        return 1
    s.sendall(b"$c#63")
    time.sleep(0.5)
    s.sendall(b"\x03")
    if reply() != "T02":
        return 1
    with open(status, "w") as f:
        f.write("stopped\n")
    if mode == "kill":
        s.sendall(b"$k#6b")
        return 0
    # Held stopped: the emulator closes the connection when its window goes.
    s.settimeout(30)
    while s.recv(4096):
        pass
    with open(status, "a") as f:
        f.write("closed\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
