#!/usr/bin/env bash
# Installs the Debian packages the engine builds and tests with: compiler and
# build tools, SDL2, libepoxy and the Mesa GL/EGL drivers, libjpeg-turbo, stb,
# FreeType and the DejaVu font, Dear ImGui, GoogleTest and Google Benchmark,
# Bullet and Irrlicht (benchmark baselines only) and a virtual X server for
# screenshots and the windowed benchmarks, with its keyboard layouts
# (setxkbmap), XTest for the test that types on a German layout, and the X
# fonts a message box is drawn with (SDL's X11 box finds none in the server's
# built-in fonts), and GNU time for the memory script.
# Does nothing when every one is already there. Runs as root or through sudo.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libepoxy-dev
  libegl1 libegl-mesa0 libgl1-mesa-dri libglx-mesa0
  libjpeg62-turbo-dev libstb-dev
  libfreetype-dev fonts-dejavu-core
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libimgui-dev libbullet-dev libirrlicht-dev xvfb xauth x11-xkb-utils libxtst6 xfonts-base time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
