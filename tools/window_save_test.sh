#!/bin/bash
# Saves in the window mode under Xvfb where the files are not plain files in a writable folder.
#   rofile    the battery-RAM file is read-only (mode 0444)
#   rofolder  the cartridge's folder is a read-only mount (skipped, status 77, where mounting is
#             not allowed)
#   links     the battery-RAM file and the settings file are symbolic links
# For rofile and rofolder: the background write fails and says so in a box (the game paused);
# File > "Exit" says so again and keeps the game; "Exit" once more leaves with status 3 and the
# reason on standard error, the file untouched. For links: SIGTERM leaves with status 0,
# the links' targets written and the links kept.
# Usage: window_save_test.sh MORVEX CARTRIDGE rofile|rofolder|links
# The cartridge writes "SAVEGAME" to the start of battery RAM at once.
set -u
. "$(dirname "$0")/window_lib.sh"
begin_window_test "$1" "$2" "$3"
MOUNTED=
cleanup() {
  [ -n "$MOUNTED" ] && umount -l "$MOUNTED" 2>/dev/null
  end_window_test
}
trap cleanup EXIT

GAME=$WORK/game
mkdir -p "$GAME" "$WORK/real"
cp "$CART" "$GAME/game.bin"
SETTINGS=$WORK/settings.ini
case "$WAY" in
  rofile)
    echo old >"$GAME/game.srm"
    chmod 0444 "$GAME/game.srm"
    ;;
  rofolder)
    echo old >"$GAME/game.srm"
    if ! mount --bind "$GAME" "$GAME" 2>/dev/null; then
      echo "skipped: no bind mount here"
      exit 77
    fi
    MOUNTED=$GAME
    mount -o remount,bind,ro "$GAME" 2>/dev/null || { echo "skipped: no read-only mount"; exit 77; }
    ;;
  links)
    echo old >"$WORK/real/game.srm"
    ln -s ../real/game.srm "$GAME/game.srm"
    printf '[Platform]\nScale=2\n' >"$WORK/real/settings.ini"
    ln -s real/settings.ini "$SETTINGS"
    ;;
  *) fail "unknown case" ;;
esac

start_xvfb
"$MORVEX" --config "$SETTINGS" "$GAME/game.bin" >"$WORK/morvex.out" 2>"$WORK/morvex.err" &
MORVEX_PID=$!
wait_for find_window || fail "no window"
caught() { awk '/^SigCgt:/ {print $2}' "/proc/$MORVEX_PID/status" 2>/dev/null; }
wait_for '[ -n "$(caught)" ] && (( (0x$(caught) >> 14) & 1 ))' || fail "no SIGTERM handler"
alive() { kill -0 "$MORVEX_PID" 2>/dev/null && ! grep -q zombie "/proc/$MORVEX_PID/status" 2>/dev/null; }
finish() {
  wait_for '! alive' || fail "morvex did not exit"
  wait "$MORVEX_PID"
  STATUS=$?
  MORVEX_PID=
}

if [ "$WAY" = links ]; then
  sleep 0.5
  kill -TERM "$MORVEX_PID"
  finish
  [ "$STATUS" -eq 0 ] || fail "exit status $STATUS"
  [ -L "$GAME/game.srm" ] && [ -L "$SETTINGS" ] || fail "a link was replaced"
  [ "$(head -c 8 "$WORK/real/game.srm")" = SAVEGAME ] || fail "the battery RAM's target not written"
  grep -q '^EnableSound=' "$WORK/real/settings.ini" || fail "the settings' target not written"
  grep -q '^Scale=2' "$WORK/real/settings.ini" || fail "the settings' other section lost"
  echo "window save ($WAY): ok"
  exit 0
fi

# The background write a second after the game's first frame fails: a box over the paused game.
sleep 2.5
alive || fail "morvex ended"
xdotool windowfocus "$WIN" 2>/dev/null
ok() { xdotool key Return; sleep 0.5; }
# File > Exit on the paused game's menu bar.
exit_command() { click 25 12; click 25 147; }
ok
# "Exit": the unload's write fails too; the box, and the game stays.
exit_command
sleep 1
alive || fail "the game was not kept when its battery RAM could not be written"
ok
# Asked again: the program leaves without it, and says so.
exit_command
finish
[ "$STATUS" -eq 3 ] || fail "exit status $STATUS"
grep -q "cannot write $GAME/game.srm: " "$WORK/morvex.err" || fail "no message on standard error"
[ "$(cat "$GAME/game.srm")" = old ] || fail "the battery-RAM file was changed"
ls -A "$GAME" | grep -q tmp && fail "a temporary file left"
echo "window save ($WAY): ok"
