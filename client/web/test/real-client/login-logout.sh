#!/usr/bin/env bash
# The real client under Xvfb with the real pages: log in against the fake API, the main window
# replaces the login window, log out, the login window comes back, closing it ends the program.
#
#   xvfb-run -a -s "-screen 0 1600x1000x24" client/web/test/real-client/login-logout.sh [tessarine]
#
# Needs a tessarine built with the pages in local-run mode (API origin http://127.0.0.1:4180),
# e.g. `cmake --preset dev -DVELQ_WEB_MODE=localrun && cmake --build --preset dev --target tessarine`,
# and xdotool. Screenshots go to client/web/test-output/real-client/.
set -euo pipefail
web=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
exe=${1:-$web/../../build/dev/client/tessarine}
out=$web/test-output/real-client
mkdir -p "$out"
rm -f "$out"/*.png
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run under xvfb-run" >&2; exit 2; }
[ -x "$exe" ] || { echo "no tessarine at $exe" >&2; exit 2; }

sandbox=$(mktemp -d /tmp/velq-real-client-XXXXXX)
mkdir -p "$sandbox/data" "$sandbox/run"
chmod 700 "$sandbox/run"
api_pid=''
app_pid=''
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$api_pid" ] && kill "$api_pid" 2>/dev/null || true
  rm -rf "$sandbox"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$out/failure.png" 2>/dev/null || true
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do echo "  [window] $(xdotool getwindowname "$w")" >&2; done
  [ -f "$sandbox/err.log" ] && sed 's/^/  [client] /' "$sandbox/err.log" >&2
  exit 1
}

node "$web/test/fake-api/cli.mjs" --port 4180 >"$sandbox/api.log" 2>&1 &
api_pid=$!
for _ in $(seq 50); do curl -sf http://127.0.0.1:4180/__fixture/requests >/dev/null && break; sleep 0.1; done
curl -sf http://127.0.0.1:4180/__fixture/requests >/dev/null || fail "fake API did not start on 127.0.0.1:4180"

requests() { curl -sf http://127.0.0.1:4180/__fixture/requests; }
window_of() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
# Waits up to $2 seconds for a visible window titled $1 and prints its id.
await_window() {
  local w=''
  for _ in $(seq $(($2 * 10))); do
    w=$(window_of "$1")
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
await_gone() {
  for _ in $(seq $(($2 * 10))); do
    [ -z "$(window_of "$1")" ] && return 0
    sleep 0.1
  done
  return 1
}
click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

LOGIN='Brelmond电竞 - 登录'
MAIN='Brelmond电竞'

XDG_DATA_HOME="$sandbox/data" XDG_RUNTIME_DIR="$sandbox/run" VELQ_UPDATE_URL=https://127.0.0.1:9/velq/latest.json \
  "$exe" 2>"$sandbox/err.log" &
app_pid=$!

# 1. The login form, then an SMS login typed into it.
login=$(await_window "$LOGIN" 30) || fail "no login window"
sleep 1.5
import -window root "$out/1-login.png" 2>/dev/null || true
click_at "$login" 1022 295
xdotool type --delay 20 13800000001
xdotool key Tab
xdotool type --delay 20 123456
xdotool key Return

# 2. The main window replaces it, signed in.
main=$(await_window "$MAIN" 30) || fail "no main window after the login"
await_gone "$LOGIN" 10 || fail "the login window stayed"
for _ in $(seq 50); do requests | grep -q '"path":"/api/v1/auth/renew"' && break; sleep 0.1; done
requests | grep -q '"method":"POST","path":"/api/v1/sms/check"' || fail "no SMS check"
requests | grep -q '"path":"/api/v1/auth/renew"' || fail "the main window did not start the renewal"
sleep 1
import -window root "$out/2-main.png" 2>/dev/null || true

# 3. Log out through the account menu (sixth item) and its confirmation.
click_at "$main" 1055 26
sleep 0.5
xdotool key Tab Tab Tab Tab Tab Tab Return
sleep 0.5
import -window root "$out/3-logout-confirm.png" 2>/dev/null || true
xdotool key Tab Return

# 4. The login window comes back with the form (the session is gone).
login=$(await_window "$LOGIN" 30) || fail "no login window after the logout"
await_gone "$MAIN" 10 || fail "the main window stayed"
sleep 1.5
import -window root "$out/4-login-again.png" 2>/dev/null || true

# 5. Its close button ends the program with 0.
click_at "$login" 1204 26
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program kept running after closing the login window"
set +e
wait "$app_pid"
code=$?
set -e
app_pid=''
[ "$code" -eq 0 ] || fail "exit code $code"
echo "PASS: login → main → logout → login → exit 0"
