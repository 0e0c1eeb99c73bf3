#!/usr/bin/env bash
# Installs what building and testing Torvenil needs on Debian, when missing.
set -euo pipefail
packages=(cmake g++ make pkg-config clang-format libgtest-dev libgmock-dev libbenchmark-dev tmux mtools
          dosfstools fdisk attr qemu-utils libnbd-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
