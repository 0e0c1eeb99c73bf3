#!/usr/bin/env bash
# Installs what building and testing Torvenil needs on Debian, when missing.
set -euo pipefail
# man-db renders the manual page in the install test; dpkg-dev (dpkg-shlibdeps)
# and file are what cpack -G DEB needs to find the package's dependencies, and
# lintian checks the package it makes;
# qemu-utils and libnbd-dev open the disk image formats of emulators; clang
# and libclang-rt-dev (libFuzzer) build the fuzz targets.
packages=(cmake g++ make pkg-config clang clang-format clang-tidy libclang-rt-dev libgtest-dev
    libgmock-dev libbenchmark-dev tmux mtools dosfstools fdisk attr man-db dpkg-dev file lintian
    qemu-utils libnbd-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
