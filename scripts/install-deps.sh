#!/usr/bin/env bash
# Installs the Debian packages the build needs. With "bench" also the
# benchmark-only peer (OpenCV); with "clang" also clang and its OpenMP runtime
# (the second compiler CI builds with). Installs directly as root, otherwise
# prints the sudo line to run.
set -euo pipefail
pkgs=(cmake g++ make libxsimd-dev libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libtiff-dev zlib1g-dev)
for extra in "$@"; do
  case $extra in
    bench) pkgs+=(libopencv-dev libopencv-contrib-dev) ;;
    clang) pkgs+=(clang libomp-dev) ;;
    *) echo "install-deps.sh: unknown option '$extra' (bench, clang)" >&2; exit 2 ;;
  esac
done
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
