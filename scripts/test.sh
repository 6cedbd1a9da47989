#!/usr/bin/env bash
# On a fresh Debian 12 machine: installs what is missing, builds everything and runs the whole test
# suite under a virtual X display (the window and standalone tests need one; no sound card is used).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
./scripts/build.sh "$@"

build_dir="${BUILD_DIR:-build}"
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$build_dir" --output-on-failure --parallel "${JOBS:-$(nproc)}"
