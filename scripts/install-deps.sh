#!/usr/bin/env bash
# Installs every Debian package the project needs, only when one is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev qt6-translations-l10n
  fonts-wqy-microhei
  xvfb xauth x11-utils
  clang libclang-rt-14-dev clang-format
  desktop-file-utils
  file groff-base lintian
  valgrind
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
