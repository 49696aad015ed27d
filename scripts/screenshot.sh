#!/usr/bin/env bash
# Takes packaging/screenshot.png, the picture at the top of the README and in
# the AppStream metainfo: Tarnwick on the simulated board, halfway through
# writing fixtures/table.hex.
#
# Builds the program, starts it on a virtual X display (xvfb-run), works it
# with xdotool as an operator would (the file name typed, Load pressed, each
# box answered with OK) and captures the window when the progress bar of the
# writing pass is about half full. Every COMn is the simulated board, so no
# serial device is opened. Run by hand; it takes about half a minute.
#
#   bash scripts/setup.sh --test && bash scripts/screenshot.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
output="$root/packaging/screenshot.png"

if [ "${1:-}" != --on-display ]; then
  if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build build -j "$(nproc)" --target tarnwick
  exec xvfb-run --auto-servernum --server-args="-screen 0 800x600x24" "$0" --on-display
fi

# --- on the virtual display from here on ---------------------------------------
export TARNWICK_COM1=sim TARNWICK_COM2=sim TARNWICK_COM3=sim TARNWICK_COM4=sim
export QT_QPA_PLATFORM=xcb
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work"

# Where the window's controls are, in its own coordinates (main_form.ui).
file_field=(292 223)  # EdtFile in GroupBox2
load_button=(61 276)  # BtnLoad
bar=(153 274 311)     # a row of the ProgressBar's groove (GroupBox3): x, y, width

build/src/app/tarnwick &
app=$!
trap 'kill "$app" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() {
  echo "screenshot: $*" >&2
  exit 1
}

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# The main window and the message boxes are all titled "Tarnwick".
tarnwick_windows() { xdotool search --onlyvisible --name '^Tarnwick$' 2>/dev/null || true; }
main_shown() {
  main=$(tarnwick_windows | head -n 1)
  [ -n "$main" ]
}
box_shown() {
  box=$(tarnwick_windows | grep -vx "$main" | head -n 1)
  [ -n "$box" ]
}
box_gone() { ! tarnwick_windows | grep -qx "$1"; }

# Presses Return (OK, the default button) in the next message box.
answer_box() {
  wait_for 30 box_shown || fail "no message box came: $1"
  sleep 0.5 # let it paint
  xdotool windowfocus --sync "$box"
  xdotool key --clearmodifiers Return
  wait_for 10 box_gone "$box" || fail "the box stayed: $1"
  echo "answered: $1"
}

wait_for 30 main_shown || fail "the window did not appear"
sleep 1
xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" "${file_field[@]}" click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 fixtures/table.hex
xdotool mousemove --window "$main" "${load_button[@]}" click 1
answer_box "JP2 in RUN"
answer_box "JP2 to PROG, check and erase"
answer_box "JP2 to RUN and back to PROG, load"
xdotool mousemove 790 590 # the pointer out of the picture

# The window's place on the screen, for the crop.
eval "$(xdotool getwindowgeometry --shell "$main")"

# Share of the bar's groove filled with the highlight (blue) colour.
filled() {
  convert "$1" -crop "${bar[2]}x1+$((X + bar[0]))+$((Y + bar[1]))" +repage \
    -fx '(b - r) > 0.3' -format '%[fx:mean]' info:
}

# The bar fills once while writing, then again while verifying; the first
# time it reaches the middle is the writing pass.
deadline=$((SECONDS + 120))
while :; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the bar did not reach the middle"
  import -window root "$work/screen.png"
  share=$(filled "$work/screen.png")
  if awk -v s="$share" 'BEGIN { exit !(s >= 0.45) }'; then
    awk -v s="$share" 'BEGIN { exit !(s <= 0.6) }' || fail "missed the middle of the bar (at $share)"
    break
  fi
  sleep 0.4
done
convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -strip "$output"
echo "bar at $share: wrote $output (${WIDTH}x${HEIGHT})"
