#!/usr/bin/env bash
# Saves a picture of the standalone program's window content (the editor at 1536 x 960) for a person
# to look at: `./scripts/standalone-screenshot.sh [picture.png]` (default build/standalone-1536x960.png).
# Runs the built program under a virtual X display (1920 x 1080, so the default UI scale fits) with a
# private HOME, playing into a dummy JACK server, so no sound card or desktop is needed. Build first.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${BUILD_DIR:-build}"
program="$build_dir/VANTIL_artefacts/Release/Standalone/VANTIL"
picture="${1:-$build_dir/standalone-1536x960.png}"
editor_width=1536
editor_height=960

[ -x "$program" ] || { echo "no program at $program: run ./scripts/build.sh first"; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

home=$(mktemp -d)
server="vantil-screenshot-$$"
jack_pid=""
program_pid=""

cleanup() {
    [ -n "$program_pid" ] && kill -INT "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER="$server" JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 >"$home/jackd.log" 2>&1 &
jack_pid=$!
jack_wait --wait --timeout 10 >/dev/null 2>&1 || { cat "$home/jackd.log"; echo "the dummy JACK server did not start"; exit 1; }

# The program opens the JACK server's playback ports instead of a sound card.
mkdir -p "$home/.config"
cat >"$home/.config/VANTIL.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="" audioDeviceRate="48000"/>
  </VALUE>
</PROPERTIES>
XML

HOME="$home" XDG_CONFIG_HOME="$home/.config" "$program" >"$home/program.log" 2>&1 &
program_pid=$!

window=""
for _ in $(seq 1 150); do
    window=$(xwininfo -root -tree | awk '/"VANTIL": \("VANTIL"/ { print $1; exit }')
    [ -n "$window" ] && break
    kill -0 "$program_pid" 2>/dev/null || { cat "$home/program.log"; echo "the program ended by itself"; exit 1; }
    sleep 0.1
done
[ -n "$window" ] || { echo "the program showed no window"; exit 1; }
sleep 2 # the first paint

geometry=$(xwininfo -id "$window")
left=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$geometry")
top=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$geometry")
width=$(awk '/Width:/ { print $2 }' <<<"$geometry")
height=$(awk '/Height:/ { print $2 }' <<<"$geometry")

# The editor fills the window below its title bar, inside an equal border on the left, right and bottom.
border=$(( (width - editor_width) / 2 ))
x=$(( left + border ))
y=$(( top + height - editor_height - border ))

mkdir -p "$(dirname "$picture")"
ffmpeg -hide_banner -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${editor_width}x${editor_height}" \
    -i "$DISPLAY+$x,$y" -frames:v 1 "$picture"

echo "saved $picture (window ${width}x${height} at $left,$top)"
echo "JACK connections of the program:"
jack_lsp -c | grep -A1 '^VANTIL:' || echo "  none: the program is not playing into the JACK server"
