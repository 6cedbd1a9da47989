#!/usr/bin/env bash
# On a fresh Debian 12 machine: installs what is missing, builds everything and starts the
# standalone program. Without a display it runs under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
./scripts/build.sh

program="${BUILD_DIR:-build}/VANTIL_artefacts/Release/Standalone/VANTIL"
if [ -n "${DISPLAY:-}" ]; then
    exec "$program"
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program"
