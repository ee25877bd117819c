#!/bin/bash
# Ways out of a running game in the window mode under Xvfb: SIGTERM, SIGINT, the window
# destroyed from outside, or SIGTERM while a settings dialog is open over the paused game.
# Each must end morvex with status 0, the game's battery RAM saved beside the cartridge and
# the settings file written, as "Exit" does.
# Usage: window_quit_test.sh MORVEX CARTRIDGE sigterm|sigint|close|dialog
# The cartridge writes "SAVEGAME" to the start of battery RAM at once.
set -u
MORVEX=$1
CART=$2
WAY=$3
WORK=$(mktemp -d)
XVFB_PID=
MORVEX_PID=
cleanup() {
  [ -n "$MORVEX_PID" ] && kill -KILL "$MORVEX_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($WAY): $*"
  [ -f "$WORK/morvex.err" ] && cat "$WORK/morvex.err"
  exit 1
}
# Waits up to 20 s for a condition, polling.
wait_for() {
  for _ in $(seq 200); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
wait_for '[ -s "$WORK/display" ]' || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$WORK/display")"
export SDL_AUDIODRIVER=dummy
export HOME="$WORK" XDG_CONFIG_HOME="$WORK/config"

cp "$CART" "$WORK/game.bin"
"$MORVEX" --config "$WORK/settings.ini" "$WORK/game.bin" >"$WORK/morvex.out" 2>"$WORK/morvex.err" &
MORVEX_PID=$!

WIN=
find_window() {
  for w in $(xdotool search --pid "$MORVEX_PID" 2>/dev/null); do
    local geo
    geo=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}')
    if [ "${geo%x*}" -ge 100 ] 2>/dev/null; then WIN=$w; return 0; fi
  done
  return 1
}
wait_for find_window || fail "no window"
# The handlers are in place once the shell runs; the game has run frames by then.
caught() { awk '/^SigCgt:/ {print $2}' "/proc/$MORVEX_PID/status" 2>/dev/null; }
wait_for '[ -n "$(caught)" ] && (( (0x$(caught) >> 14) & 1 ))' || fail "no SIGTERM handler"
sleep 0.5

shot() { xwd -id "$WIN" -silent 2>/dev/null | convert xwd:- "$WORK/shot.png" 2>/dev/null; }
# The brightest value in a region of the last screenshot: white text shows as 255.
brightest() {
  convert "$WORK/shot.png" -crop "$1" -colorspace Gray -format '%[fx:int(255*maxima)]' info: 2>/dev/null
}
click() {
  xdotool mousemove --window "$WIN" "$1" "$2"
  sleep 0.2
  xdotool click 1
  sleep 0.3
}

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
  close) xdotool windowclose "$WIN" ;;
  *) fail "unknown way out" ;;
esac
wait_for '! kill -0 $MORVEX_PID 2>/dev/null || grep -q zombie /proc/$MORVEX_PID/status 2>/dev/null' ||
  fail "morvex did not exit"
wait "$MORVEX_PID"
STATUS=$?
MORVEX_PID=
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS"
[ -f "$WORK/settings.ini" ] || fail "settings not saved"
[ "$(head -c 8 "$WORK/game.srm" 2>/dev/null)" = "SAVEGAME" ] || fail "battery RAM not saved"
echo "window quit ($WAY): ok"
