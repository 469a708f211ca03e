#!/usr/bin/env bash
# Installs what this repository needs on a Debian 12 machine. Safe to run again:
# only missing Debian packages are installed, and npm ci runs only when the
# lock file changed since the last install.
set -euo pipefail

cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-format ccache
  # host
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libsodium-dev
  libbrotli-dev brotli nlohmann-json3-dev
  # the updater unpacks signed update archives
  libarchive-dev
  # make package: the Debian package and the signed update; its tests install it
  dpkg-dev minisign desktop-file-utils xdg-utils
  # glib-compile-resources embeds the application icon
  libglib2.0-dev-bin
  # backend (libcurl4-openssl-dev above also streams the model providers' APIs)
  libboost-dev libsqlite3-dev pandoc poppler-utils
  # the terminal: bash runs commands and completion; the live-terminal journey
  # runs a full-screen editor
  bash vim
  # tests: browsers and drivers, a virtual display with a window manager,
  # screenshots
  libgtest-dev googletest chromium webkit2gtk-driver xvfb xauth openbox x11-utils
  imagemagick
  # make fuzz and make test-sanitize: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-dev
  # the fault tests check the database's integrity after a kill
  sqlite3
  # a client run as another user (setpriv is util-linux's) tries the backend
  curl util-linux
  # a private session bus (dbus-run-session) for the single-instance tests
  dbus
  # secrets in the OS key store (Secret Service); its tests run a private
  # gnome-keyring and read it back with secret-tool
  libsecret-1-dev gnome-keyring libsecret-tools
  # the splash's falling glyphs are katakana; import and attachment notes carry emoji
  fonts-ipafont-gothic fonts-noto-color-emoji
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file is newer than the last successful install.
stamp=node_modules/.kestrova-installed
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ] || [ package.json -nt "$stamp" ]; then
  npm ci --no-audit --no-fund
  touch "$stamp"
fi
