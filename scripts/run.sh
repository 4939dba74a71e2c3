#!/usr/bin/env bash
# The main job: builds the plug-in and the command-line host, then runs the
# filter through the host. With no arguments it filters the shipped sample
# image and writes the result to build/sample-filtered.png; any arguments go
# to zo-host as they are (see: bash scripts/run.sh --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=$root/build/release
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target zo-host
if [ $# -eq 0 ]; then
  set -- -o "$root/build/sample-filtered.png"
fi
exec "$build/host/zo-host" "$@"
