#!/usr/bin/env bash
# Installs the Debian packages the build needs. With "bench" also the
# benchmark-only peer (OpenCV). Installs directly as root, otherwise prints
# the sudo line to run.
set -euo pipefail
pkgs=(cmake g++ make libxsimd-dev libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libtiff-dev)
if [ "${1:-}" = "bench" ]; then pkgs+=(libopencv-dev libopencv-contrib-dev); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
