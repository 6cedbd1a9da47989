#!/usr/bin/env bash
# Starts the standalone program, waits until its window is up, checks that it is still running, then
# asks it to quit (SIGINT, as a desktop session would) and expects a clean exit.
# Runs with a private HOME so that the program's settings file lands in a temporary folder.
# Every wait is for a state (the window shown, the program ended), within a limit that only ends a
# run that would otherwise hang: a sanitizer build on a loaded machine is ten or more times slower.
set -u
program="$1"
[ -x "$program" ] || { echo "no program at $program"; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

patience_tenths=1800

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" XDG_CONFIG_HOME="$home/.config" "$program" &
pid=$!

for _ in $(seq 1 "$patience_tenths"); do
    kill -0 "$pid" 2>/dev/null || break
    xwininfo -root -tree 2>/dev/null | grep -q '"VANTIL": ("VANTIL"' && break
    sleep 0.1
done

if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "the program ended by itself with status $?"
    exit 1
fi

if ! xwininfo -root -tree 2>/dev/null | grep -q '"VANTIL": ("VANTIL"'; then
    echo "the program showed no window"
    kill -KILL "$pid"
    exit 1
fi

kill -INT "$pid"
for _ in $(seq 1 "$patience_tenths"); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done

if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not quit"
    kill -KILL "$pid"
    exit 1
fi

wait "$pid"
status=$?
[ "$status" -eq 0 ] || { echo "the program quit with status $status"; exit 1; }
[ -f "$home/.config/VANTIL.settings" ] || { echo "the program wrote no settings file"; exit 1; }
echo "standalone program started and quit cleanly"
