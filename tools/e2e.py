#!/usr/bin/env python3
"""End-to-end regression: runs cartridges headless with scripted input and compares frame
hashes at chosen frames, and the audio hash, with the goldens in tests/e2e/goldens.json.

  tools/e2e.py --build build --case NAME         check one case (CTest runs each case so)
  tools/e2e.py --build build --all               check every case
  tools/e2e.py --list                            the case names, one a line
  tools/e2e.py --build build --update NAME...    regenerate the named cases from this build

Updating a golden is a deliberate act: name the cases whose behaviour changed, look at the
pictures it leaves in build/e2e/, and commit the new goldens with a message saying why they
changed. The other cases keep their goldens untouched.

The scene cartridges (tools/carts/scene_*.s) have their goldens in tests/video/scene_test.cpp,
backed by hand-checked pixels; this file pins the others.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOLDENS = os.path.join(ROOT, 'tests', 'e2e', 'goldens.json')


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def ppm_hash(path):
    """The frame hash of a picture: its pixels back in 5:6:5, little-endian, row by row."""
    with open(path, 'rb') as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    if fields[0] != b'P6' or fields[3] != b'255':
        raise ValueError('%s: not an 8-bit P6 picture' % path)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos:pos + width * height * 3]
    out = bytearray()
    for i in range(0, len(pixels), 3):
        r, g, b = pixels[i] >> 3, pixels[i + 1] >> 2, pixels[i + 2] >> 3
        v = (r << 11) | (g << 5) | b
        out += bytes((v & 0xFF, v >> 8))
    return '%016x' % fnv1a64(out), '%dx%d' % (width, height)


def rom_path(build, rom):
    if rom == 'demo':
        return os.path.join(build, 'demo', 'demo.bin')
    return os.path.join(build, 'carts', rom + '.bin')


def run_case(build, case, workdir):
    """Runs a case once; returns {frame: (hash, size)}, and the summary."""
    frames = sorted(int(f) for f in case['checkpoints'])
    last = frames[-1]
    cmd = [os.path.join(build, 'morvex'), '--headless', '--frames', str(last)]
    for arg in case.get('args', []):
        cmd.append(arg.replace('{root}', ROOT))
    pictures = {}
    for f in frames:
        path = os.path.join(workdir, '%s-%05d.ppm' % (case['name'], f))
        cmd += ['--frame-at', str(f), path]
        pictures[f] = path
    cmd.append(rom_path(build, case['rom']))
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise RuntimeError('%s: morvex exited %d: %s' % (case['name'], result.returncode,
                                                         result.stderr.strip()))
    summary = dict(line.split(': ', 1) for line in result.stdout.splitlines() if ': ' in line)
    hashes = {f: ppm_hash(p) for f, p in pictures.items()}
    if summary.get('frame_hash') != hashes[last][0]:
        raise RuntimeError('%s: the summary hash %s differs from the picture of frame %d (%s)' %
                           (case['name'], summary.get('frame_hash'), last, hashes[last][0]))
    return hashes, summary


def check(build, case, workdir):
    hashes, summary = run_case(build, case, workdir)
    failures = []
    for f, want in sorted(case['checkpoints'].items(), key=lambda kv: int(kv[0])):
        got_hash, got_size = hashes[int(f)]
        if want.get('frame_size') and want['frame_size'] != got_size:
            failures.append('frame %s: size %s, golden %s' % (f, got_size, want['frame_size']))
        if want['frame_hash'] != got_hash:
            failures.append('frame %s: hash %s, golden %s (picture: %s)' %
                            (f, got_hash, want['frame_hash'],
                             os.path.join(workdir, '%s-%05d.ppm' % (case['name'], int(f)))))
    if 'audio_hash' in case and case['audio_hash'] != summary.get('audio_hash'):
        failures.append('audio hash %s over %s sample frames, golden %s' %
                        (summary.get('audio_hash'), summary.get('audio_frames'), case['audio_hash']))
    return failures


def update(build, goldens, names, workdir):
    """Regenerates the named cases; returns 2 when a name is not a case."""
    by_name = {c['name']: c for c in goldens['cases']}
    unknown = [n for n in names if n not in by_name]
    if unknown:
        print('no case named %s' % ', '.join(unknown), file=sys.stderr)
        return 2
    for name in names:
        case = by_name[name]
        hashes, summary = run_case(build, case, workdir)
        for f in case['checkpoints']:
            case['checkpoints'][f] = {'frame_hash': hashes[int(f)][0],
                                      'frame_size': hashes[int(f)][1]}
        if 'audio_hash' in summary:
            case['audio_hash'] = summary['audio_hash']
        else:
            case.pop('audio_hash', None)
        print('updated %s (pictures in %s)' % (name, workdir))
    with open(GOLDENS, 'w') as f:
        json.dump(goldens, f, indent=2)
        f.write('\n')
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build')
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument('--case')
    group.add_argument('--all', action='store_true')
    group.add_argument('--list', action='store_true')
    group.add_argument('--update', nargs='+', metavar='NAME')
    args = parser.parse_args()
    with open(GOLDENS) as f:
        goldens = json.load(f)
    if args.list:
        for case in goldens['cases']:
            print(case['name'])
        return 0
    if not args.build:
        parser.error('--build is needed to run cases')
    build = os.path.abspath(args.build)
    workdir = os.path.join(build, 'e2e')
    os.makedirs(workdir, exist_ok=True)

    if args.update:
        return update(build, goldens, args.update, workdir)

    cases = goldens['cases'] if args.all else [c for c in goldens['cases'] if c['name'] == args.case]
    if not cases:
        print('no case named %s' % args.case, file=sys.stderr)
        return 2
    failed = 0
    for case in cases:
        failures = check(build, case, workdir)
        for line in failures:
            print('%s: %s' % (case['name'], line))
        failed += bool(failures)
        print('%s: %s' % (case['name'], 'FAILED' if failures else 'ok'))
    print('%d passed, %d failed' % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
