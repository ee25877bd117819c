#!/bin/bash
# The window with a GDB session under Xvfb: the game waits for the client, runs, and is stopped
# by Ctrl-C; while stopped the window keeps answering. Closing the window (close) or the
# client's kill (kill) must end morvex with status 0, battery RAM saved beside the cartridge
# and the settings written, as "Exit" does.
# Usage: window_gdb_test.sh MORVEX CARTRIDGE close|kill
# The cartridge writes "SAVEGAME" to the start of battery RAM at once.
set -u
. "$(dirname "$0")/window_lib.sh"
begin_window_test "$1" "$2" "$3"
FAIL_LABEL="gdb $WAY"
CLIENT_PID=
end_test() {
  [ -n "$CLIENT_PID" ] && kill "$CLIENT_PID" 2>/dev/null
  end_window_test
}
trap end_test EXIT

start_xvfb

start_morvex --gdb 0

wait_for 'grep -q "127.0.0.1:" "$WORK/morvex.err"' || fail "no port announced"
PORT=$(grep -o '127\.0\.0\.1:[0-9]*' "$WORK/morvex.err" | head -n1 | cut -d: -f2)
wait_for find_window || fail "no window"
python3 "$(dirname "$0")/gdb_window_client.py" "$PORT" "$( [ "$WAY" = kill ] && echo kill || echo hold)" \
  "$WORK/client" &
CLIENT_PID=$!
wait_for 'grep -q stopped "$WORK/client" 2>/dev/null' || fail "the client did not stop the game"

case "$WAY" in
  close)
    # Stopped in the middle of a frame, the window still takes its close.
    sleep 0.3
    xdotool windowclose "$WIN"
    ;;
  kill) ;;
  *) fail "unknown way out" ;;
esac
wait_morvex_exit
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS"
[ -f "$WORK/settings.ini" ] || fail "settings not saved"
[ "$(head -c 8 "$WORK/game.srm" 2>/dev/null)" = "SAVEGAME" ] || fail "battery RAM not saved"
if [ "$WAY" = close ]; then
  wait "$CLIENT_PID"
  CLIENT_PID=
  grep -q closed "$WORK/client" || fail "the client's connection was not closed"
fi
echo "window gdb ($WAY): ok"
