# Shared by the bench scripts that compare against nginx: a free port, and nginx started and
# stopped with a configuration of its own in a folder of the caller's.
#
#   source "$(dirname "${BASH_SOURCE[0]}")/../common/nginx.sh"
#   port=$(free_port)                 a port nothing listens on now (127.0.0.1)
#   wait_port PORT                    waits until something accepts on PORT (fails after 10 s)
#   nginx_start SERVED PREFIX [LINE...]
#       nginx in the foreground as a child of the shell, serving the folder SERVED on a free port
#       of 127.0.0.1, with its configuration, logs and temporary files under PREFIX; each LINE is
#       added to the http block ("sendfile on;", an access_log of the caller's in place of
#       "access_log off;"). NGINX_WORKERS sets worker_processes (default 1), NGINX the binary
#       (default /usr/sbin/nginx). Sets nginx_port, nginx_url ("http://127.0.0.1:PORT") and
#       nginx_pid; returns once nginx answers.
#   nginx_stop                        stops it (from the caller's EXIT trap; nothing if not started)

nginx_bin=${NGINX:-/usr/sbin/nginx}
nginx_pid=""

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

wait_port() {
  local i
  for ((i = 0; i < 200; i++)); do
    if (: </dev/tcp/127.0.0.1/"$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
}

nginx_start() {
  local served=$1 prefix=$2 extra user_line="" access="access_log off;"
  shift 2
  extra=$(printf '  %s\n' "$@")
  [[ $extra == *access_log* ]] && access=""
  [[ $(id -u) -eq 0 ]] && user_line="user $(id -un) $(id -gn);"  # workers as the caller, not nobody
  nginx_port=$(free_port)
  mkdir -p "$prefix/logs" "$prefix/tmp"
  cat >"$prefix/nginx.conf" <<CONF
$user_line
worker_processes ${NGINX_WORKERS:-1};
daemon off;
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log warn;
events { worker_connections 4096; }
http {
  default_type application/octet-stream;
  $access
  client_body_temp_path $prefix/tmp;
  proxy_temp_path $prefix/tmp;
  fastcgi_temp_path $prefix/tmp;
  uwsgi_temp_path $prefix/tmp;
  scgi_temp_path $prefix/tmp;
$extra
  server {
    listen 127.0.0.1:$nginx_port;
    root $served;
    location / { }
  }
}
CONF
  "$nginx_bin" -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/logs/error.log" &
  nginx_pid=$!
  if ! wait_port "$nginx_port"; then
    echo "nginx did not start:" >&2
    cat "$prefix/logs/error.log" >&2
    return 1
  fi
  nginx_url="http://127.0.0.1:$nginx_port"
}

nginx_stop() {
  [[ -n $nginx_pid ]] || return 0
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
}
