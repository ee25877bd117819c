#!/usr/bin/env python3
"""RetroArch itself runs the core headless under Xvfb and takes its screenshot after a fixed
number of frames; the picture must be the headless run's picture of that same frame, compared
at 5-6-5 precision, and differ from the frames on either side of it.

usage: retroarch_test.py BUILD_DIR [FRAMES]
"""
import os
import shutil
import subprocess
import sys
import tempfile


def read_ppm(path):
    """Width, height and the RGB bytes of a binary P6 file with a maxval of 255."""
    with open(path, 'rb') as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b'P6' or fields[3] != b'255':
        raise ValueError(f'{path}: not an 8-bit P6 file')
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    return width, height, pixels


def as_565(pixels):
    """Each pixel's red, green and blue cut to 5, 6 and 5 bits."""
    out = bytearray(len(pixels))
    for i in range(0, len(pixels), 3):
        out[i] = pixels[i] >> 3
        out[i + 1] = pixels[i + 1] >> 2
        out[i + 2] = pixels[i + 2] >> 3
    return bytes(out)


def differing(a, b):
    """Pixels that differ between two pictures of the same size; None when the sizes differ."""
    if a[:2] != b[:2]:
        return None
    x, y = as_565(a[2]), as_565(b[2])
    return sum(1 for i in range(0, len(x), 3) if x[i:i + 3] != y[i:i + 3])


def main():
    build = os.path.abspath(sys.argv[1])
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    core = os.path.join(build, 'morvex_libretro.so')
    rom = os.path.join(build, 'demo', 'demo.bin')
    work = tempfile.mkdtemp(prefix='morvex-retroarch-')
    try:
        folders = {}
        for name in ('save', 'state', 'system', 'screenshots', 'playlists', 'config'):
            folders[name] = os.path.join(work, name)
            os.makedirs(folders[name])
        config = os.path.join(work, 'retroarch.cfg')
        # The native picture (not the window's), no sound device, no menu, no vsync, nothing
        # written outside the temporary folder.
        settings = {
            'audio_driver': 'null',
            'menu_driver': 'null',
            'video_vsync': 'false',
            'config_save_on_exit': 'false',
            'video_gpu_screenshot': 'false',
            'savefile_directory': folders['save'],
            'savestate_directory': folders['state'],
            'system_directory': folders['system'],
            'screenshot_directory': folders['screenshots'],
            'playlist_directory': folders['playlists'],
            'rgui_config_directory': folders['config'],
            'history_list_enable': 'false',
            'savestate_auto_save': 'false',
            'savestate_auto_load': 'false',
        }
        with open(config, 'w') as f:
            for key, value in settings.items():
                f.write(f'{key} = "{value}"\n')
        shot = os.path.join(work, 'retroarch.png')
        command = ['dbus-run-session', '--', 'xvfb-run', '-a', 'retroarch', '--config', config,
                   '-L', core, rom, '--max-frames', str(frames), '--max-frames-ss',
                   '--max-frames-ss-path', shot]
        env = dict(os.environ, XDG_RUNTIME_DIR=work, HOME=work)
        run = subprocess.run(command, cwd=work, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=150)
        if run.returncode != 0 or not os.path.exists(shot):
            sys.stdout.write(run.stdout.decode(errors='replace'))
            print(f'RetroArch ended with {run.returncode} and no screenshot at {shot}')
            return 1
        converted = os.path.join(work, 'retroarch.ppm')
        subprocess.run(['convert', shot, '-depth', '8', converted], check=True)
        got = read_ppm(converted)

        # The headless frames around the one RetroArch stopped at, with the core's defaults.
        around = [frames - 1, frames, frames + 1]
        command = [os.path.join(build, 'morvex'), '--headless', '--frames', str(frames + 1),
                   '--rate', '44100']
        for n in around:
            command += ['--frame-at', str(n), os.path.join(work, f'headless{n}.ppm')]
        subprocess.run(command + [rom], cwd=work, check=True, stdout=subprocess.DEVNULL)
        counts = {n: differing(got, read_ppm(os.path.join(work, f'headless{n}.ppm')))
                  for n in around}
        print(f'screenshot {got[0]}x{got[1]}; pixels differing from headless frames: {counts}')
        if counts[frames] != 0:
            print(f'the screenshot is not headless frame {frames}')
            return 1
        if not counts[frames - 1] or not counts[frames + 1]:
            print('the frames on either side look the same: the frame cannot be told apart')
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
