#!/usr/bin/env bash
# Installs what building and testing tev needs on Debian, when it is missing.
# As root (or through sudo) it installs with apt-get; otherwise it says what
# to install and fails.
set -euo pipefail

# groff-base: the manual pages' test formats them.
packages=(g++ cmake ninja-build libncurses-dev libgtest-dev libbenchmark-dev tmux python3
          clang libclang-rt-14-dev binutils strace groff-base)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "tev needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
