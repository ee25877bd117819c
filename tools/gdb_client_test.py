#!/usr/bin/env python3
"""Debian's gdb-multiarch against `morvex --headless --gdb 0`: starts the emulator on the
gdb_target cartridge, learns the port it listens on, runs tools/gdb_client_session.py inside
gdb in batch mode, and checks that every check passed and the emulator ended cleanly."""
import argparse
import os
import re
import subprocess
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--gdb", default="gdb-multiarch")
    args = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    rom = os.path.join(args.build, "carts", "gdb_target.bin")
    elf = os.path.join(args.build, "carts", "gdb_target.elf")
    emu = subprocess.Popen([os.path.join(args.build, "morvex"), "--headless", "--gdb", "0",
                            "--frames", "100000", rom],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = emu.stderr.readline()
        m = re.search(r"127\.0\.0\.1:(\d+)", line)
        if not m:
            print("no port announced: " + line)
            return 1
        port = m.group(1)
        gdb = subprocess.run([args.gdb, "-nx", "-batch", "-ex", "set architecture m68k",
                              "-ex", "set pagination off", "-ex", "target remote :" + port,
                              "-x", os.path.join(here, "gdb_client_session.py"), elf],
                             capture_output=True, text=True, timeout=120)
        print(gdb.stdout)
        print(gdb.stderr)
        try:
            out, err = emu.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            print("the emulator did not end after gdb left")
            return 1
        print(out, err)
        if "ALL CHECKS PASSED" not in gdb.stdout:
            return 1
        if emu.returncode != 0:
            print("emulator exit status %d" % emu.returncode)
            return 1
        return 0
    finally:
        if emu.poll() is None:
            emu.kill()
            emu.wait()


if __name__ == "__main__":
    sys.exit(main())
