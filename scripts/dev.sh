#!/usr/bin/env bash
# `npm run dev`: the UI dev server with hot reload on a free port, and the built
# backend beside it trusting that server's origins (the shipped backend trusts
# only the app).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/free-port.sh
backend=${KESTROVA_BUILD_DIR:-build/cmake}/bin/kestrova-backend
port=${KESTROVA_UI_PORT:-$(free_port)}
export KESTROVA_ALLOWED_ORIGINS=http://127.0.0.1:$port,http://localhost:$port

if [ -x "$backend" ]; then
  "$backend" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT INT TERM
else
  echo "No backend at $backend (run make build); serving the UI only."
fi
echo "The UI is served on http://127.0.0.1:$port/"
npx vite --host 127.0.0.1 --port "$port" --strictPort "$@"
