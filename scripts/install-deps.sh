#!/usr/bin/env bash
# Installs every Debian package that building, running, testing and benchmarking
# Velmoxtune needs. Idempotent: packages already present are left alone, and the
# package lists are refreshed once per run only when something is missing.
set -euo pipefail

packages=(
  # toolchain and build
  g++ cmake ninja-build ccache pkg-config git
  # fuzzing and sanitizer runtimes (libFuzzer comes with clang's runtime)
  clang libclang-rt-14-dev
  # tests and benchmarks (the window benchmark clicks through the X server's
  # XTEST and runs under a small window manager, as a user's desktop does)
  libgtest-dev libgmock-dev libbenchmark-dev libxcb-xtest0-dev openbox
  # the character maps the tests' comma-decimal locale is built with
  locales
  # device link
  libhidapi-dev libudev-dev libreaderwriterqueue-dev
  # files and data
  libcjson-dev zlib1g-dev libminizip-dev libstb-dev libtinyxml2-dev libsodium-dev libsecret-1-dev
  # the window backend (and the X protocol library its resizes speak), Qt's
  # own words in the program's languages (its file dialogs), a CJK-capable
  # font, and a virtual display for headless runs
  qt6-base-dev libxcb1-dev qt6-translations-l10n libfontconfig-dev fonts-wqy-microhei fonts-inter
  xvfb xauth
  # makes the program's copies of the interface font at build time
  python3-fonttools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
