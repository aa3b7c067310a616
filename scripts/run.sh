#!/usr/bin/env bash
# Installs what is missing, builds, starts the account server with the demo account and the
# main window on the stand-in core with the demo scenario, pointed at that server. The server
# ends with the program. Extra arguments go to the program (for example --cm or --install).
#
# Demo account: user "demo", password "demo-pass-2026" (TESSAVON_DEMO_USER and
# TESSAVON_DEMO_PASSWORD choose others). The server keeps its data in
# TESSAVON_ACCOUNT_DATA (default: ~/.local/share/tessavon-account-server).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# Only what running needs: the program (with the interface library, its HTTP module and the
# stand-in core it loads) and the account server. The test command builds the rest.
./scripts/build.sh tessavon_app tessavon-account-server

demo_user="${TESSAVON_DEMO_USER:-demo}"
demo_password="${TESSAVON_DEMO_PASSWORD:-demo-pass-2026}"
account_data="${TESSAVON_ACCOUNT_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/tessavon-account-server}"
mkdir -p "$account_data"
work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The simulated external sign-in of the stand-in hands out this token; the server accepts it.
sso_token="$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 32)"
# The secrets go through the environment, not the command line (visible to every process).
TESSAVON_ACCOUNT_PASSWORD="$demo_password" TESSAVON_ACCOUNT_SSO_TOKEN="$sso_token" \
  ./build/bin/tessavon-account-server --data "$account_data" --user "$demo_user" --demo > "$work/server.out" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's|^listening on http://127.0.0.1:\([0-9]*\)$|\1|p' "$work/server.out" | head -n1)"
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.out" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "The account server did not start." >&2; exit 1; }
echo "Account server on http://127.0.0.1:$port (user \"$demo_user\")." >&2

base_scenario="${TESSAVON_SCENARIO:-$PWD/core/data/demo-scenario.json}"
export TESSAVON_SCENARIO="$work/scenario.json"
python3 - "$base_scenario" "$TESSAVON_SCENARIO" "$port" "$demo_user" "$sso_token" <<'PY'
import json, sys
src, dst, port, user, token = sys.argv[1:]
scenario = json.load(open(src))
base = f"http://127.0.0.1:{port}"
scenario["api_server"] = base
body = {"type": "access_token", "access_token": token, "user": {"name": user, "status": 1}}
scenario["account_auth"] = {name: {"url": f"{base}/", "delay_ms": 3000, "auth_body": body} for name in ("github", "google")}
json.dump(scenario, open(dst, "w"))
PY
chmod 600 "$TESSAVON_SCENARIO"

# The program runs in the background and this script waits for it: a signal that ends this
# script (SIGTERM, SIGINT, SIGHUP) is passed on to it at once. A program in the foreground would
# keep this script's traps waiting until it ended by itself, and go on running meanwhile.
program_pid=""
forward() {
  local target="$program_pid"
  # Under xvfb-run, the program itself (xvfb-run waits for it in the foreground too).
  if [ -s "$work/program.pid" ]; then target="$(cat "$work/program.pid")"; fi
  if [ -n "$target" ]; then kill -s "$1" "$target" 2>/dev/null || true; fi
}
# A program started in the background by a script ignores SIGINT: Ctrl+C is passed on as SIGTERM.
trap 'forward TERM' TERM INT
trap 'forward HUP' HUP
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting under a virtual X server (xvfb-run)." >&2
  xvfb-run -a -s "-screen 0 1920x1080x24" sh -c 'echo $$ > "$0"; exec ./build/bin/tessavon-desktop "$@"' "$work/program.pid" "$@" &
else
  ./build/bin/tessavon-desktop "$@" &
fi
program_pid=$!
status=0
# A trapped signal ends a wait early: wait again until the program has ended.
while :; do
  wait "$program_pid" && status=0 || status=$?
  kill -0 "$program_pid" 2>/dev/null || break
done
exit "$status"
