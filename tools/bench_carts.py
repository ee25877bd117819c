#!/usr/bin/env python3
"""The benchmark cartridge set: each cartridge headless, accurate and fast, with
`--bench --frames 3000 --rate 44100 --ntsc`, printing the median fps of alternating runs.

  tools/bench_carts.py --build build                       this build
  tools/bench_carts.py --build build --against OTHER/morvex  this build and another program,
                                                           run in turn (before and after)

The runs of one cartridge alternate between the modes (and the programs), so a change in
the shared machine's load falls on all of them alike.
"""
import argparse
import os
import platform
import statistics
import subprocess
import sys

# The demo last; each cartridge stresses one path (see its source in tools/carts/).
CARTS = [
    ('line_scroll', 'carts/bench_line_scroll.bin'),
    ('column_scroll', 'carts/bench_column_scroll.bin'),
    ('shadow_sprites', 'carts/bench_shadow_sprites.bin'),
    ('sprites', 'carts/bench_sprites.bin'),
    ('raster', 'carts/bench_raster.bin'),
    ('z80_fm', 'carts/bench_z80_fm.bin'),
    ('z80_idle', 'carts/bench_z80_idle.bin'),
    ('demo', 'demo/demo.bin'),
]
# Programs built with the homebrew kit most cartridges of today come from, in the shared folder
# beside the repository (a worktree's is one level further up).
KIT = [
    ('kit_starfield', 'testroms/kit/sgdk-demo-starfield-donut.bin'),
    ('kit_wobble', 'testroms/kit/sgdk-fx-h-int-wobble.bin'),
]


def shared_dir():
    if os.environ.get('MORVEX_SHARED_DIR'):
        return os.environ['MORVEX_SHARED_DIR']
    here = os.path.dirname(os.path.abspath(__file__))
    for up in ('../../shared', '../../../shared'):
        d = os.path.normpath(os.path.join(here, up))
        if os.path.isdir(d):
            return d
    return None


def fps(program, rom, fast, frames):
    cmd = [program, '--headless', '--bench', '--frames', str(frames), '--rate', '44100', '--ntsc']
    if fast:
        cmd.append('--fast')
    out = subprocess.run(cmd + [rom], check=True, capture_output=True, text=True,
                         env=dict(os.environ, SDL_AUDIODRIVER='dummy')).stdout
    for line in out.splitlines():
        if line.startswith('fps: '):
            return float(line[5:])
    raise RuntimeError('no fps from ' + ' '.join(cmd))


def cpu_name():
    try:
        with open('/proc/cpuinfo') as f:
            for line in f:
                if line.startswith('model name'):
                    return line.split(':', 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or 'unknown'


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--build', required=True, help='the build directory')
    ap.add_argument('--against', help='another morvex to run in turn with this build\'s')
    ap.add_argument('--frames', type=int, default=3000)
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--only', action='append', help='run only this cartridge (repeatable)')
    args = ap.parse_args()

    programs = [('this', os.path.join(args.build, 'morvex'))]
    if args.against:
        programs.insert(0, ('against', args.against))
    modes = [('accurate', False), ('fast', True)]
    columns = [(p, m) for p in programs for m in modes]
    print('cpu:', cpu_name())
    print('%-15s' % 'cartridge' + ''.join('%16s' % (m[0] if len(programs) == 1 else
                                                       p[0] + ' ' + m[0]) for p, m in columns))
    shared = shared_dir()
    carts = [(n, os.path.join(args.build, r)) for n, r in CARTS]
    if shared:
        carts[-1:-1] = [(n, os.path.join(shared, r)) for n, r in KIT]
    for name, rom in carts:
        if args.only and name not in args.only:
            continue
        if not os.path.exists(rom):
            print('%-15s missing: %s' % (name, rom), flush=True)
            continue
        results = {c: [] for c in range(len(columns))}
        for _ in range(args.runs):
            for i, (p, m) in enumerate(columns):
                results[i].append(fps(p[1], rom, m[1], args.frames))
        print('%-15s' % name + ''.join('%16.1f' % statistics.median(results[i])
                                       for i in range(len(columns))), flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
