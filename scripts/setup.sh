#!/usr/bin/env bash
# Installs every Debian package Plovik needs to build, run and test.
# Idempotent: asks apt only for what is missing, and refreshes the package
# index only when something has to be installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format lld
  # libraries
  qt6-base-dev libcurl4-openssl-dev libssl-dev libplist-dev libspdlog-dev libsecret-1-dev
  libgtest-dev libgmock-dev
  # the desktop program and its tests: SVG icons, a display server and screenshots
  qt6-svg-dev adwaita-icon-theme xvfb xauth imagemagick
  # the embedded browser (QtWebEngine Widgets and its runtime)
  qt6-webengine-dev
  # the Debian package and the desktop integration: dpkg-shlibdeps, xdg-mime
  dpkg-dev xdg-utils
  # real servers and services for the tests
  nginx-light openssl python3 python3-pyftpdlib openssh-server openssh-client
  dbus gnome-keyring libsecret-tools python3-dbusmock procps iproute2 curl
  # a real terminal for the live display tests (capture-pane shows its screen)
  tmux
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
