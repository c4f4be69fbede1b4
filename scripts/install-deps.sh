#!/usr/bin/env bash
# Installs everything the build, the tests and `make run` need: Debian packages and the web
# interface's npm packages. Safe to run again; it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev libglib2.0-dev-bin
  nlohmann-json3-dev libfmt-dev libbrotli-dev libsodium-dev libarchive-dev
  libgtest-dev googletest
  # tests and tools/make-release.sh: signing update packages
  minisign
  # formatting the C++ sources (make format)
  clang-format
  # run time: tray library (loaded with dlopen), process tools used by the supervisor
  libayatana-appindicator3-1 lsof procps
  # tests: virtual display, session bus, window manager, WebDriver, namespaces
  xvfb xauth dbus dbus-x11 openbox webkit2gtk-driver python3-dbusmock iproute2 util-linux
  # tests: closing windows as the window manager would, reading window state
  wmctrl x11-utils xdotool
  # tests: reading the clipboard back, calling the test bus
  xclip libglib2.0-bin
  # web end-to-end tests
  chromium chromium-driver
  # node for the web build and the stand-ins
  nodejs
  # a font with Chinese glyphs: the interface's texts are Chinese first
  fonts-wqy-microhei
  # media for the startup clips in the web view (H.264/AAC in MP4 through GStreamer)
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm projects (the web interface, end-to-end tests, stand-ins), from their committed lock files;
# skipped when node_modules already matches the lock.
for dir in web tests/e2e tools/standin; do
  [ -f "$dir/package-lock.json" ] || continue
  stamp="$dir/node_modules/.install-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
