# Sourced by the scripts that serve a server tree for a player: starts orvane-serve on a free port
# of 127.0.0.1 and waits until it says which.
#
#   source scripts/serve-free-port.sh
#   serve_on_free_port BIN/orvane-serve SERVER_DIR LOG [OPTIONS...]
#     sets server_pid and port; OPTIONS go to orvane-serve (--cors ORIGIN); calls the caller's
#     fail() when it cannot
serve_on_free_port() {
  local serve=$1 tree=$2 log=$3
  shift 3
  "$serve" "$tree" --port 0 "$@" >"$log" 2>&1 &
  server_pid=$!
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's#^orvane-serve: serving .* on http://127\.0\.0\.1:\([0-9][0-9]*\).*#\1#p' "$log" | head -n 1)
    [ -n "$port" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || fail "orvane-serve stopped: $(cat "$log")"
    sleep 0.1
  done
  fail "orvane-serve did not say its port: $(cat "$log")"
}
