# Shared parts of the window-mode scripts under Xvfb, sourced by them. The caller sets WORK
# (its scratch folder) and MORVEX_PID (the program under test); these set XVFB_PID and WIN.

# The scripts' common start, from their arguments MORVEX CARTRIDGE [WAY]: a fresh WORK and no
# processes yet. FAIL_LABEL (the way tested, by default) names the case in fail's message.
begin_window_test() {
  MORVEX=$1
  CART=$2
  WAY=${3:-}
  FAIL_LABEL=$WAY
  WORK=$(mktemp -d)
  XVFB_PID=
  MORVEX_PID=
}

# A failed check: the reason, the last screenshot kept where there is one, morvex's standard
# error; status 1.
fail() {
  echo "FAIL${FAIL_LABEL:+ ($FAIL_LABEL)}: $*"
  [ -f "$WORK/shot.png" ] && cp "$WORK/shot.png" "${TMPDIR:-/tmp}/morvex-window-fail.png" &&
    echo "last screenshot: ${TMPDIR:-/tmp}/morvex-window-fail.png"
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

# Starts Xvfb on a free display and points DISPLAY at it; audio goes to SDL's dummy driver, and
# HOME and the configuration folder into WORK. Without -noreset the server resets when its last
# client leaves (this script's own xdotool probes come and go while morvex starts): a connection
# made during that reset fails, and morvex would find no display.
start_xvfb() {
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  exec 3>&-
  wait_for '[ -s "$WORK/display" ]' || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$WORK/display")"
  export SDL_AUDIODRIVER=dummy
  export HOME="$WORK" XDG_CONFIG_HOME="$WORK/config"
}

# Stops the Xvfb of start_xvfb and waits until it is gone: a server still shutting down can
# take the display's socket with it after the next test's server has made it anew.
stop_xvfb() {
  [ -n "$XVFB_PID" ] || return 0
  kill "$XVFB_PID" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
}

# The scripts' exit trap: morvex killed if still running, Xvfb stopped, WORK removed.
end_window_test() {
  [ -n "$MORVEX_PID" ] && kill -KILL "$MORVEX_PID" 2>/dev/null
  stop_xvfb
  rm -rf "$WORK"
}

# Waits for morvex to end (a failure when it does not) and puts its exit status in STATUS.
wait_morvex_exit() {
  wait_for '! kill -0 $MORVEX_PID 2>/dev/null || grep -q zombie /proc/$MORVEX_PID/status 2>/dev/null' ||
    fail "morvex did not exit"
  wait "$MORVEX_PID"
  STATUS=$?
  MORVEX_PID=
}

# Starts morvex in the background on a copy of the cartridge in WORK, with its settings in
# WORK/settings.ini and the given options; its output goes to WORK/morvex.out and .err.
start_morvex() {
  cp "$CART" "$WORK/game.bin"
  "$MORVEX" --config "$WORK/settings.ini" "$@" "$WORK/game.bin" >"$WORK/morvex.out" 2>"$WORK/morvex.err" &
  MORVEX_PID=$!
}

# Sets WIN to morvex's main window (the first of its windows at least 100 pixels wide).
WIN=
find_window() {
  for w in $(xdotool search --pid "$MORVEX_PID" 2>/dev/null); do
    local geo
    geo=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}')
    if [ "${geo%x*}" -ge 100 ] 2>/dev/null; then WIN=$w; return 0; fi
  done
  return 1
}

# A screenshot of the window into WORK/shot.png.
shot() { xwd -id "$WIN" -silent 2>/dev/null | convert xwd:- "$WORK/shot.png" 2>/dev/null; }
# The brightest value in a region of the last screenshot: white text shows as 255.
brightest() {
  convert "$WORK/shot.png" -crop "$1" -colorspace Gray -format '%[fx:int(255*maxima)]' info: 2>/dev/null
}
# A tap at window coordinates x, y.
click() {
  xdotool mousemove --window "$WIN" "$1" "$2"
  sleep 0.2
  xdotool click 1
  sleep 0.3
}
