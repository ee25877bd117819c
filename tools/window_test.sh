#!/bin/bash
# The window mode under Xvfb: start morvex with a cartridge, see the game drawn, tap to pause
# and see "Game paused." with the menu bar, choose "Landscape Left" in Options > Display...,
# resume and see the picture turned, then File > Exit: the settings file holds the new
# orientation and the battery-RAM file exists. Checks are pixels at known places.
# Usage: window_test.sh MORVEX CARTRIDGE
set -u
. "$(dirname "$0")/window_lib.sh"
begin_window_test "$1" "$2"
trap end_window_test EXIT

start_xvfb

start_morvex --scale 2

wait_for find_window || fail "no window"
xdotool windowfocus "$WIN" 2>/dev/null

# A second copy on the same desktop brings the first forward and exits without a window.
"$MORVEX" --config "$WORK/second.ini" >/dev/null 2>&1 &
SECOND=$!
wait_for '! kill -0 $SECOND 2>/dev/null' || { kill $SECOND; fail "second instance kept running"; }
[ -z "$(xdotool search --pid "$SECOND" 2>/dev/null)" ] || fail "second instance made a window"
[ ! -e "$WORK/second.ini" ] || fail "second instance wrote settings"

# "R G B" of the window pixel at x, y in the last screenshot.
pixel() {
  convert "$WORK/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n1
}
# True when the pixel is close to the colour.
near() {
  local p r g b
  p=$(pixel "$1" "$2")
  read -r r g b <<<"$p"
  [ -n "$r" ] || return 1
  [ $(( (r - $3) * (r - $3) + (g - $4) * (g - $4) + (b - $5) * (b - $5) )) -le 1200 ]
}
size() { xdotool getwindowgeometry "$WIN" | awk '/Geometry/ {print $2}'; }

# The cartridge's colours through 5:6:5: red 0xEE 0x00 0x66 -> (239, 0, 99) or so, green
# 0x22 0xCC 0x66 -> (33, 203, 99); the keypad's A is magenta.
RED="239 0 99"
GREEN="33 203 99"
MAGENTA="255 0 255"
STRIP=24

# Portrait: 480 x 640 picture under the 24-pixel strip; lines 0-223 in rows 0-223, the keypad
# below them.
wait_for '[ "$(size)" = "480x664" ]' || fail "portrait window is $(size)"
wait_for 'shot && near 100 $((STRIP + 100)) $RED && near 100 $((STRIP + 360)) $GREEN' ||
  fail "game not drawn in portrait: $(pixel 100 $((STRIP + 100))) / $(pixel 100 $((STRIP + 360)))"
near 230 $((STRIP + 586)) $MAGENTA || fail "keypad A not drawn: $(pixel 230 $((STRIP + 586)))"
near 300 10 0 0 0 || fail "menu bar shown while running: $(pixel 300 10)"

# A tap above the keypad pauses: the menu bar comes back and "Game paused." is written in
# white at the centre of the paused text area (window client 240 x 266 from screen row 26).
click 240 300
wait_for 'shot && ! near 300 10 0 0 0' || fail "no menu bar after the tap"
[ "$(brightest 120x20+180+$((STRIP + 2 * (26 + 133) - 10)))" -ge 250 ] ||
  fail "no \"Game paused.\" text"

# Options > Display...: the Display Settings dialog, centred; "Landscape Left", then OK.
click 80 12
click 90 38
wait_for 'shot && [ "$(brightest 200x14+2+62)" -ge 200 ]' || fail "no Display Settings dialog"
click 42 229
click 105 567
sleep 0.5

# Resume with a tap: the window turns to 640 x 480 and shows the picture upright, the keypad
# along its right edge.
click 240 300
wait_for '[ "$(size)" = "640x504" ]' || fail "landscape window is $(size)"
wait_for 'shot && near 200 $((STRIP + 80)) $RED && near 200 $((STRIP + 400)) $GREEN' ||
  fail "game not drawn in landscape: $(pixel 200 $((STRIP + 80))) / $(pixel 200 $((STRIP + 400)))"
near 622 $((STRIP + 90)) $MAGENTA || fail "landscape keypad A not drawn: $(pixel 622 $((STRIP + 90)))"

# A wider window keeps the picture's aspect: the same scale, centred, black beside it.
xdotool windowsize "$WIN" 1000 504
wait_for '[ "$(size)" = "1000x504" ]' || fail "window not resized: $(size)"
wait_for 'shot && near $((180 + 200)) $((STRIP + 80)) $RED && near 90 $((STRIP + 200)) 0 0 0' ||
  fail "picture not kept in aspect: $(pixel 380 $((STRIP + 80))) / $(pixel 90 $((STRIP + 200)))"
xdotool windowsize "$WIN" 640 504
wait_for '[ "$(size)" = "640x504" ]' || fail "window not resized back: $(size)"

# Pause again, then File > Exit.
click 300 300
wait_for 'shot && ! near 300 10 0 0 0' || fail "no menu bar after the second tap"
click 25 12
click 25 147
wait_for '! kill -0 $MORVEX_PID 2>/dev/null' || fail "morvex did not exit"
wait "$MORVEX_PID"
STATUS=$?
MORVEX_PID=
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS"

grep -qx 'Landscape=1' "$WORK/settings.ini" || fail "settings: Landscape not stored"
grep -qx 'LandscapeLeft=1' "$WORK/settings.ini" || fail "settings: LandscapeLeft not stored"
[ -f "$WORK/game.srm" ] || fail "no battery-RAM file"
echo "window session: ok"
