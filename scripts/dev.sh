#!/usr/bin/env bash
# `npm run dev`: the UI dev server with hot reload, and the built backend beside
# it trusting the dev server's origins (the shipped backend trusts only the app).
set -euo pipefail
cd "$(dirname "$0")/.."
backend=${KESTROVA_BUILD_DIR:-build/cmake}/bin/kestrova-backend
export KESTROVA_ALLOWED_ORIGINS=${KESTROVA_ALLOWED_ORIGINS:-http://127.0.0.1:5173,http://localhost:5173}

if [ -x "$backend" ]; then
  "$backend" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT INT TERM
else
  echo "No backend at $backend (run make build); serving the UI only."
fi
npx vite "$@"
