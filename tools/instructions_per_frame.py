#!/usr/bin/env python3
"""Host instructions per emulated frame, counted by callgrind (deterministic, unlike fps): each
cartridge headless with `--bench --rate 44100 --ntsc`, accurate and fast, at two frame counts;
the difference over the frames between them leaves out loading and start-up.

  tools/instructions_per_frame.py --build build ROM...
  tools/instructions_per_frame.py --build build --against OTHER/morvex ROM...

Needs valgrind (tools/setup.sh install test). Prints millions of instructions per frame.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def instructions(program, rom, fast, frames):
    with tempfile.TemporaryDirectory() as tmp:
        cmd = ['valgrind', '--tool=callgrind', '--callgrind-out-file=' + os.path.join(tmp, 'out'),
               program, '--headless', '--bench', '--frames', str(frames), '--rate', '44100',
               '--ntsc']
        if fast:
            cmd.append('--fast')
        err = subprocess.run(cmd + [rom], check=True, capture_output=True, text=True,
                             env=dict(os.environ, SDL_AUDIODRIVER='dummy')).stderr
    m = re.search(r'Collected : (\d+)', err)
    if not m:
        raise RuntimeError('no count from ' + ' '.join(cmd))
    return int(m.group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--build', required=True, help='the build directory')
    ap.add_argument('--against', help='another morvex, counted first')
    ap.add_argument('--frames', type=int, default=300, help='frames of the longer run')
    ap.add_argument('roms', nargs='+')
    args = ap.parse_args()
    programs = [('this', os.path.join(args.build, 'morvex'))]
    if args.against:
        programs.insert(0, ('against', args.against))
    short = args.frames // 3
    header = '%-32s' % 'cartridge'
    for p, _ in programs:
        for m in ('accurate', 'fast'):
            header += '%16s' % ((p + ' ' if len(programs) > 1 else '') + m)
    print(header + '   (M instructions per frame)')
    for rom in args.roms:
        line = '%-32s' % os.path.basename(rom)[:32]
        for _, program in programs:
            for fast in (False, True):
                n = instructions(program, rom, fast, args.frames) - \
                    instructions(program, rom, fast, short)
                line += '%16.3f' % (n / (args.frames - short) / 1e6)
        print(line, flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
