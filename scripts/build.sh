#!/usr/bin/env bash
# Configures and builds everything (VST3 bundle, standalone program, tests, benchmarks) in build/.
# Extra arguments go to the CMake configure step, e.g. -DVANTIL_SANITIZE=ON with BUILD_DIR=build-asan.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${BUILD_DIR:-build}"
jobs="${JOBS:-$(nproc)}"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "$@"
cmake --build "$build_dir" --parallel "$jobs"
