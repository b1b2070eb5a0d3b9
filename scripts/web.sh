#!/usr/bin/env bash
# Builds the web player and serves it on http://127.0.0.1:8000/ (this machine
# only); Ctrl-C stops the server.
#
#   bash scripts/web.sh [PORT]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/web-build.sh
port=${1:-8000}
echo "web: open http://127.0.0.1:$port/ in a browser"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory web
