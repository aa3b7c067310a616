#!/usr/bin/env bash
# Installs what building, running and testing needs on Debian 12. Safe to run again. (clang: the
# test command checks that the fuzz targets, which scripts/fuzz.sh builds with it, compile;
# clang-format: it checks the layout of the code; clang-tidy: .clang-tidy's checks;
# x11-xserver-utils: xrandr, which gives a journey's X server two monitors.)
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config python3 ccache lld
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-l10n-tools libgl-dev
  qcoro-qt6-dev libqrencode-dev libzxcvbn-dev zlib1g-dev
  libcpp-httplib-dev libx11-dev libxcb1-dev
  xvfb xauth xdotool x11-xserver-utils fonts-dejavu-core dbus-daemon openbox
  qt6-translations-l10n
  clang clang-format clang-tidy
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
