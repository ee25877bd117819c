#!/usr/bin/env python3
"""RetroArch itself runs the core headless under Xvfb and takes its screenshot after a fixed
number of frames; the picture must be the headless run's picture of that same frame, compared
at 5-6-5 precision, and differ from the frames on either side of it. A second run starts from
a state the window saved halfway and must reach the same picture; a third saves a state, which
the headless run must load. A last run has run-ahead (a save and a load of the state around
every frame) and rewind (a save every frame) on: its picture is one frame ahead, which it is
only while the core's states work, and the rewind buffer must have been set up. A state
RetroArch saved with its file compression on loads in the headless run too, and a 240-line PAL
cartridge and an interlaced one give screenshots of their full height. A core option from
RetroArch's options file (the full border) frames the headless picture. A cheat code in the
game's RetroArch cheat file (RetroArch hands it to retro_cheat_set) moves the Team Player
cartridge's sprite exactly as the headless run's --cheat does. With the Team Player chosen
for port 1 (RetroArch's remap file) a key bound to player 3 moves that cartridge's sprite, and
with the mouse in port 2 the X pointer's motion moves the mouse cartridge's.

usage: retroarch_test.py BUILD_DIR [FRAMES]
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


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


def crop(picture, left, top, width, height):
    """The part of a picture (width, height, RGB bytes) from (left, top) of that size."""
    w, _, pixels = picture
    rows = [pixels[((top + y) * w + left) * 3:((top + y) * w + left + width) * 3]
            for y in range(height)]
    return width, height, b''.join(rows)


def write_config(path, folders, extra):
    """RetroArch's settings: the native picture (not the window's), no sound device, no menu,
    no vsync, and nothing written outside the temporary folder."""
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
        'savestate_file_compression': 'false',
        'libretro_directory': folders['cores'],
        'libretro_info_path': folders['cores'],
    }
    settings.update(extra)
    with open(path, 'w') as f:
        for key, value in settings.items():
            f.write(f'{key} = "{value}"\n')


def retroarch(work, config, core, rom, frames, shot, log=None):
    """Runs RetroArch for the frames and returns its screenshot, or None. With a list for the
    log, RetroArch runs verbose and its output is appended."""
    command = ['dbus-run-session', '--', 'xvfb-run', '-a', 'retroarch', '--config', config,
               '-L', core, rom, '--max-frames', str(frames), '--max-frames-ss',
               '--max-frames-ss-path', shot] + (['--verbose'] if log is not None else [])
    env = dict(os.environ, XDG_RUNTIME_DIR=work, HOME=work)
    # xvfb-run -a takes the first display number without a lock file; a server started at
    # the same moment elsewhere can take it first, and then the run is tried again.
    for _ in range(3):
        run = subprocess.run(command, cwd=work, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=150)
        if b'xvfb-run: error' not in run.stdout:
            break
    if log is not None:
        log.append(run.stdout.decode(errors='replace'))
    if run.returncode != 0 or not os.path.exists(shot):
        sys.stdout.write(run.stdout.decode(errors='replace'))
        print(f'RetroArch ended with {run.returncode} and no screenshot at {shot}')
        return None
    converted = shot + '.ppm'
    subprocess.run(['convert', shot, '-depth', '8', converted], check=True)
    return read_ppm(converted)


def sprite_at(picture):
    """The top-left corner of what differs from the most common colour (the backdrop)."""
    width, height, pixels = picture
    counts = {}
    for i in range(0, len(pixels), 3):
        counts[pixels[i:i + 3]] = counts.get(pixels[i:i + 3], 0) + 1
    backdrop = max(counts, key=counts.get)
    spots = [(i // 3 % width, i // 3 // width) for i in range(0, len(pixels), 3)
             if pixels[i:i + 3] != backdrop]
    return (min(x for x, _ in spots), min(y for _, y in spots)) if spots else None


def retroarch_with_input(work, config, core, rom, frames, shot, during):
    """Runs RetroArch paced at the game's frame rate on an X server of its own, calls
    during(env) once its window is up (xdotool moves the pointer, holds keys), and returns the
    screenshot after the frames, or None."""
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', '1', '-screen', '0', '640x480x24',
                             '-nolisten', 'tcp'], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    try:
        display = xvfb.stdout.readline().decode().strip()
        env = dict(os.environ, DISPLAY=':' + display, XDG_RUNTIME_DIR=work, HOME=work)
        run = subprocess.Popen(['dbus-run-session', '--', 'retroarch', '--config', config, '-L',
                                core, rom, '--max-frames', str(frames), '--max-frames-ss',
                                '--max-frames-ss-path', shot], cwd=work, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        time.sleep(1.5)
        during(env)
        output, _ = run.communicate(timeout=120)
        subprocess.run(['xdotool', 'keyup', 'v'], env=env)
    finally:
        xvfb.terminate()
        xvfb.wait()
    if run.returncode != 0 or not os.path.exists(shot):
        sys.stdout.write(output.decode(errors='replace'))
        print(f'RetroArch ended with {run.returncode} and no screenshot at {shot}')
        return None
    converted = shot + '.ppm'
    subprocess.run(['convert', shot, '-depth', '8', converted], check=True)
    return read_ppm(converted)


def retroarch_saves_state(work, config, core, rom, state):
    """Runs RetroArch until its network command "SAVE_STATE" has written the state file, then
    ends it with "QUIT". True when the file was written."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.bind(('127.0.0.1', 0))
    port = probe.getsockname()[1]
    probe.close()
    with open(config, 'a') as f:
        f.write(f'network_cmd_enable = "true"\nnetwork_cmd_port = "{port}"\n')
    command = ['dbus-run-session', '--', 'xvfb-run', '-a', 'retroarch', '--config', config,
               '-L', core, rom, '--max-frames', '100000000']
    env = dict(os.environ, XDG_RUNTIME_DIR=work, HOME=work)
    proc = subprocess.Popen(command, cwd=work, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True)
    send = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        deadline = time.time() + 60
        while not os.path.exists(state) and proc.poll() is None and time.time() < deadline:
            send.sendto(b'SAVE_STATE', ('127.0.0.1', port))
            time.sleep(0.5)
        time.sleep(1)  # the state is written by a task of its own
        for _ in range(20):
            if proc.poll() is not None:
                break
            send.sendto(b'QUIT', ('127.0.0.1', port))
            time.sleep(0.5)
    finally:
        send.close()
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
        output = proc.communicate(timeout=30)[0]
    if not os.path.exists(state):
        sys.stdout.write(output.decode(errors='replace'))
        print(f'RetroArch wrote no state at {state}')
        return False
    return True


def check(what, got, frames, expected):
    """The screenshot is the headless picture of `expected` and of neither neighbour."""
    counts = {n: differing(got, frames[n]) for n in (expected - 1, expected, expected + 1)}
    print(f'{what}: screenshot {got[0]}x{got[1]}; pixels differing from headless frames: '
          f'{counts}')
    if counts[expected] != 0:
        print(f'{what}: the screenshot is not headless frame {expected}')
        return False
    if not counts[expected - 1] or not counts[expected + 1]:
        print(f'{what}: the frames on either side look the same: the frame cannot be told apart')
        return False
    return True


def main():
    build = os.path.abspath(sys.argv[1])
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    state_at = frames // 2
    core = os.path.join(build, 'morvex_libretro.so')
    rom = os.path.join(build, 'demo', 'demo.bin')
    morvex = os.path.join(build, 'morvex')
    work = tempfile.mkdtemp(prefix='morvex-retroarch-')
    try:
        folders = {}
        for name in ('save', 'state', 'system', 'screenshots', 'playlists', 'config', 'cores',
                     'cheats'):
            folders[name] = os.path.join(work, name)
            os.makedirs(folders[name])

        # The headless pictures, with the core's defaults (44,100 Hz), and a state of the
        # window's made halfway.
        wanted = sorted({frames - 1, frames, frames + 1, frames + 2})
        command = [morvex, '--headless', '--frames', str(frames + 2), '--rate', '44100']
        for n in wanted:
            command += ['--frame-at', str(n), os.path.join(work, f'headless{n}.ppm')]
        subprocess.run(command + [rom], cwd=work, check=True, stdout=subprocess.DEVNULL)
        pictures = {n: read_ppm(os.path.join(work, f'headless{n}.ppm')) for n in wanted}
        state = os.path.join(folders['state'], 'demo.state.auto')
        subprocess.run([morvex, '--headless', '--frames', str(state_at), '--rate', '44100',
                        '--save-state', state, rom], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)

        # RetroArch finds the core's information (which says it saves states) beside it.
        os.symlink(core, os.path.join(folders['cores'], 'morvex_libretro.so'))
        shutil.copy(os.path.join(build, 'morvex_libretro.info'), folders['cores'])
        core = os.path.join(folders['cores'], 'morvex_libretro.so')

        # A fresh run: the screenshot after --max-frames N is the core's frame N.
        config = os.path.join(work, 'retroarch.cfg')
        write_config(config, folders, {})
        got = retroarch(work, config, core, rom, frames, os.path.join(work, 'fresh.png'))
        if got is None or not check('fresh run', got, pictures, frames):
            return 1

        # The window's state, loaded by RetroArch's automatic state load. RetroArch runs the
        # first frame of the fresh game before it applies that state, so its frame N is the
        # state's frame plus N - 1.
        write_config(config, folders, {'savestate_auto_load': 'true'})
        got = retroarch(work, config, core, rom, frames - state_at + 1,
                        os.path.join(work, 'state.png'))
        if got is None or not check('state of the window', got, pictures, frames):
            return 1

        # A state RetroArch saved (its file compression off) loads in the headless run.
        os.remove(state)
        write_config(config, folders, {})
        saved = os.path.join(folders['state'], 'demo.state')
        if not retroarch_saves_state(work, config, core, rom, saved):
            return 1
        run = subprocess.run([morvex, '--headless', '--frames', '1', '--load-state', saved, rom],
                             cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        print(f'state of RetroArch ({os.path.getsize(saved)} bytes): headless run ended '
              f'with {run.returncode}')
        if run.returncode != 0:
            sys.stdout.write(run.stdout.decode(errors='replace'))
            return 1

        # With its file compression on, RetroArch writes its compressed container, which the
        # headless run loads as well.
        os.remove(saved)
        write_config(config, folders, {'savestate_file_compression': 'true'})
        if not retroarch_saves_state(work, config, core, rom, saved):
            return 1
        with open(saved, 'rb') as f:
            magic = f.read(8)
        run = subprocess.run([morvex, '--headless', '--frames', '1', '--load-state', saved, rom],
                             cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        print(f'compressed state of RetroArch ({os.path.getsize(saved)} bytes, {magic!r}): '
              f'headless run ended with {run.returncode}')
        if magic != b'#RZIPv\x01#':
            print('RetroArch wrote no compressed container')
            return 1
        if run.returncode != 0:
            sys.stdout.write(run.stdout.decode(errors='replace'))
            return 1
        os.remove(saved)

        # The native picture at its full height: a European cartridge in 30-row mode gives 240
        # lines, an interlaced one 448 woven lines, as the headless run's pictures.
        for cart, height in (('retro_pal240', 240), ('retro_interlace', 448)):
            cart_rom = os.path.join(build, 'carts', cart + '.bin')
            n = 60
            command = [morvex, '--headless', '--frames', str(n + 1), '--rate', '44100']
            for k in (n - 1, n, n + 1):
                command += ['--frame-at', str(k), os.path.join(work, f'{cart}{k}.ppm')]
            subprocess.run(command + [cart_rom], cwd=work, check=True, stdout=subprocess.DEVNULL)
            cart_pictures = {k: read_ppm(os.path.join(work, f'{cart}{k}.ppm'))
                             for k in (n - 1, n, n + 1)}
            write_config(config, folders, {})
            got = retroarch(work, config, core, cart_rom, n, os.path.join(work, cart + '.png'))
            if got is None or not check(cart, got, cart_pictures, n):
                return 1
            if got[1] != height:
                print(f'{cart}: the screenshot is {got[1]} lines, not {height}')
                return 1

        # A core option set in RetroArch's options file reaches the core: the full border
        # frames the headless picture, 13 pixels left and 11 lines above it on NTSC.
        options = os.path.join(work, 'core-options.cfg')
        with open(options, 'w') as f:
            f.write('morvex_borders = "full"\n')
        write_config(config, folders, {'global_core_options': 'true',
                                       'core_options_path': options,
                                       'game_specific_options': 'false'})
        got = retroarch(work, config, core, rom, frames, os.path.join(work, 'border.png'))
        if got is None:
            return 1
        inner = crop(got, 13, 11, 320, 224)
        counts = {n: differing(inner, pictures[n]) for n in (frames, frames + 1)}
        print(f'full border: screenshot {got[0]}x{got[1]}; inside the border, pixels differing '
              f'from headless frames: {counts}')
        if got[:2] != (347, 243) or counts[frames] != 0 or not counts[frames + 1]:
            print('full border: not the headless picture inside a 347 x 243 frame')
            return 1

        # A Game Genie code in RetroArch's cheat file for the game (under the core's name),
        # applied as the game loads: the sprite's row, which the cartridge reads every frame,
        # moves from 100 to 48, as in the headless run with the same code.
        cart_rom = os.path.join(build, 'carts', 'port_teamplayer.bin')
        code = 'GAJA-AAAC'  # 001002:0030
        n = 30
        plain, cheated = os.path.join(work, 'plain.ppm'), os.path.join(work, 'cheated.ppm')
        for args, out in (([], plain), (['--cheat', code], cheated)):
            subprocess.run([morvex, '--headless', '--frames', str(n), '--port1', 'teamplayer',
                            '--frame-out', out] + args + [cart_rom], cwd=work, check=True,
                           stdout=subprocess.DEVNULL)
        plain, cheated = read_ppm(plain), read_ppm(cheated)
        os.makedirs(os.path.join(folders['cheats'], 'Morvex'))
        with open(os.path.join(folders['cheats'], 'Morvex', 'port_teamplayer.cht'), 'w') as f:
            f.write('cheats = "1"\n'
                    'cheat0_desc = "sprite row"\n'
                    f'cheat0_code = "{code}"\n'
                    'cheat0_enable = "true"\n')
        write_config(config, folders, {'cheat_database_path': folders['cheats'],
                                       'apply_cheats_after_load': 'true'})
        got = retroarch(work, config, core, cart_rom, n, os.path.join(work, 'cheat.png'))
        if got is None:
            return 1
        print(f'cheat file: {differing(got, cheated)} pixels differ from the headless run with '
              f'the code, {differing(got, plain)} from the run without it')
        if differing(got, cheated) != 0 or not differing(got, plain):
            print('cheat file: the code did not reach the game as --cheat does')
            return 1

        # The devices of the ports, chosen in a core remap file as a player would save them;
        # RetroArch paced at the game's rate (240 frames, 4 s), the input given as it runs.
        remaps = os.path.join(work, 'remaps')
        os.makedirs(os.path.join(remaps, 'Morvex'))
        paced = {'vrr_runloop_enable': 'true', 'input_driver': 'x',
                 'input_remapping_directory': remaps, 'input_player3_right': 'v'}
        write_config(config, folders, paced)
        team_player, mouse = (2 + 1) << 8 | 1, (0 + 1) << 8 | 2  # RETRO_DEVICE_SUBCLASS
        hold_key = lambda env: subprocess.run(['xdotool', 'keydown', 'v'], env=env)

        def move_pointer(env):
            for i in range(20):
                subprocess.run(['xdotool', 'mousemove', str(100 + 10 * i), str(100 + 3 * i)],
                               env=env)
                time.sleep(0.05)

        for cart, port, device, start, during in (
                ('port_teamplayer', 1, team_player, (100, 100), hold_key),
                ('port_mouse', 2, mouse, (160, 112), move_pointer)):
            with open(os.path.join(remaps, 'Morvex', 'Morvex.rmp'), 'w') as f:
                f.write(f'input_libretro_device_p{port} = "{device}"\n')
            cart_rom = os.path.join(build, 'carts', cart + '.bin')
            got = retroarch_with_input(work, config, core, cart_rom, 240,
                                       os.path.join(work, cart + '-input.png'), during)
            if got is None:
                return 1
            at = sprite_at(got)
            print(f'{cart}: the sprite went from {start} to {at}')
            if at is None or at == start or (cart == 'port_teamplayer' and at[0] <= start[0]):
                print(f'{cart}: the input did not move the sprite')
                return 1

        # Run-ahead by one frame shows the frame after the one the game is at; without working
        # states RetroArch turns it off and shows the game's own frame.
        write_config(config, folders, {'run_ahead_enabled': 'true', 'run_ahead_frames': '1',
                                       'run_ahead_secondary_instance': 'false',
                                       'rewind_enable': 'true', 'rewind_granularity': '1'})
        log = []
        got = retroarch(work, config, core, rom, frames, os.path.join(work, 'ahead.png'), log)
        if got is None or not check('run-ahead and rewind', got, pictures, frames + 1):
            return 1
        if 'Initializing rewind buffer' not in log[0]:
            sys.stdout.write(log[0])
            print('run-ahead and rewind: RetroArch set up no rewind buffer')
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
