#!/usr/bin/env bash
# Starts the desktop app; without a display, starts the backend and serves the
# UI for a browser instead.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build/cmake}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build_dir/bin/kestrova"
fi

echo "No display found: starting the backend and serving the UI for a browser."
. scripts/free-port.sh
port=${KESTROVA_UI_PORT:-$(free_port)}
# The browser page comes from the preview server, an origin the backend trusts
# only when told to.
KESTROVA_ALLOWED_ORIGINS=http://127.0.0.1:$port,http://localhost:$port \
  "$build_dir/bin/kestrova-backend" &
backend=$!
trap 'kill $backend 2>/dev/null || true' EXIT INT TERM
echo "Open http://127.0.0.1:$port/ in your browser (Ctrl+C stops both)."
npx vite preview --host 127.0.0.1 --port "$port" --strictPort
