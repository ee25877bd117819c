#!/bin/bash
# Ways out of a running game in the window mode under Xvfb: SIGTERM, SIGINT, SIGHUP (the
# terminal closed), the window destroyed from outside, the display connection killed, or
# SIGTERM while a settings dialog is open over the paused game.
# Each must end morvex with status 0, the game's battery RAM saved beside the cartridge and
# the settings file written, as "Exit" does. SIGKILL (a crash, a power cut) a few seconds into
# the game must find the battery RAM already written in the background.
# Usage: window_quit_test.sh MORVEX CARTRIDGE sigterm|sigint|sighup|sigkill|close|kill|dialog
# The cartridge writes "SAVEGAME" to the start of battery RAM at once.
set -u
. "$(dirname "$0")/window_lib.sh"
begin_window_test "$1" "$2" "$3"
trap end_window_test EXIT

start_xvfb

start_morvex

wait_for find_window || fail "no window"
# The handlers are in place once the shell runs; the game has run frames by then.
caught() { awk '/^SigCgt:/ {print $2}' "/proc/$MORVEX_PID/status" 2>/dev/null; }
wait_for '[ -n "$(caught)" ] && (( (0x$(caught) >> 14) & 1 ))' || fail "no SIGTERM handler"
sleep 0.5

case "$WAY" in
  sigterm) kill -TERM "$MORVEX_PID" ;;
  dialog)
    # A tap pauses; Options > Display... opens the dialog (its title in white at the top).
    xdotool windowfocus "$WIN" 2>/dev/null
    click 240 300
    click 80 12
    click 90 38
    wait_for 'shot && [ "$(brightest 200x14+2+62)" -ge 200 ]' || fail "no Display Settings dialog"
    kill -TERM "$MORVEX_PID"
    ;;
  sigint) kill -INT "$MORVEX_PID" ;;
  sighup) kill -HUP "$MORVEX_PID" ;;
  # The game wrote battery RAM in its first frame; a second of quiet later it is on disk.
  sigkill) sleep 2; kill -KILL "$MORVEX_PID" ;;
  close) xdotool windowclose "$WIN" ;;
  # xkill's way: the server drops morvex's connection, so nothing more can be drawn.
  kill) xdotool windowkill "$WIN" ;;
  *) fail "unknown way out" ;;
esac
wait_morvex_exit
if [ "$WAY" = sigkill ]; then
  [ "$STATUS" -eq 137 ] || fail "exit status $STATUS"
  ls "$WORK" | grep -q '\.tmp' && fail "a temporary file left"
else
  [ "$STATUS" -eq 0 ] || fail "exit status $STATUS"
  [ -f "$WORK/settings.ini" ] || fail "settings not saved"
fi
[ "$(head -c 8 "$WORK/game.srm" 2>/dev/null)" = "SAVEGAME" ] || fail "battery RAM not saved"
echo "window quit ($WAY): ok"
