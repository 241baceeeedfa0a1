#!/usr/bin/env bash
# The shipped nginx configuration (server/deploy/nginx.conf) in front of a real
# duzuzuda-server: TLS, the body limit, content from disk, the redirect to https, and the
# client address the server's rate limits see.
#   nginx-proxy-test.sh SERVER_BINARY NGINX_CONF
set -euo pipefail
SERVER=$1
CONF=$2
for tool in nginx openssl curl python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/dz-nginx-test.XXXXXX")
server_pid=""
nginx_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/nginx/error.log" ] && tail -5 "$work/nginx/error.log" >&2; exit 1; }
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

content="$work/content"
mkdir -p "$content/quietfern-images/meditations" "$work/nginx"
printf 'JPEG-calm' > "$content/quietfern-images/meditations/calm.jpg"
touch -d '2026-03-01 12:00:00 UTC' "$content/quietfern-images/meditations/calm.jpg"
chmod -R a+rX "$work"

port=$(free_port)
"$SERVER" serve --listen "127.0.0.1:$port" --db "sqlite:$work/server.sqlite" --content-dir "$content" \
    --trusted-proxy 127.0.0.1 >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/server.out" 2>/dev/null && break; sleep 0.1; done
grep -q "listening on" "$work/server.out" || fail "the server did not start: $(cat "$work/server.err")"

openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 \
    -keyout "$work/nginx/key.pem" -out "$work/nginx/cert.pem" >/dev/null 2>&1
https_port=$(free_port)
http_port=$(free_port)
sed -e "s|listen 443 ssl|listen 127.0.0.1:$https_port ssl|" -e "s|listen 80;|listen 127.0.0.1:$http_port;|" \
    -e "s|/etc/ssl/duzuzuda/fullchain.pem|$work/nginx/cert.pem|" -e "s|/etc/ssl/duzuzuda/privkey.pem|$work/nginx/key.pem|" \
    -e "s|127.0.0.1:8080|127.0.0.1:$port|" -e "s|/srv/duzuzuda/content|$content|" "$CONF" > "$work/nginx/site.conf"
grep -q "127.0.0.1:$port" "$work/nginx/site.conf" || fail "the configuration has no upstream to replace"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 256; }
http {
    access_log off;
    default_type application/octet-stream;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    include $work/nginx/site.conf;
}
CONF
nginx -t -p "$work/nginx" -c "$work/nginx/nginx.conf" >/dev/null 2>&1 || fail "nginx refuses the configuration: $(nginx -t -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>&1 | tail -2)"
nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
base="https://127.0.0.1:$https_port"
for _ in $(seq 50); do curl -sk -o /dev/null "$base/ping" && break; sleep 0.1; done

status() { curl -sk -o /dev/null -w '%{http_code}' "$@"; }

[ "$(curl -sk "$base/ping")" = "ok" ] || fail "/ping through the proxy"
[ "$(status "$base/data/retrieve")" = 200 ] || fail "/data/retrieve through the proxy"
[ "$(curl -sk "$base/quietfern-images/meditations/calm.jpg")" = "JPEG-calm" ] || fail "content from disk"
[ "$(status -H 'If-Modified-Since: Sun, 01 Mar 2026 12:00:00 GMT' "$base/quietfern-images/meditations/calm.jpg")" = 304 ] \
    || fail "a conditional content request is not 304"
[ "$(status "$base/quietfern-images/../server.sqlite")" = 404 ] || fail "a path out of the content folder"
[ "$(status "http://127.0.0.1:$http_port/ping")" = 301 ] || fail "plain http is not sent to https"
head -c 100000 /dev/zero | tr '\0' 'a' > "$work/big.txt"
[ "$(status --data-binary "@$work/big.txt" "$base/resetPassword")" = 413 ] || fail "a 100 kB body is not refused"

# The client address is the proxy's view of it: a forged X-Forwarded-For changes nothing, so
# the per-client limit on reset requests holds.
limited=""
for i in $(seq 1 12); do
    code=$(status -H "X-Forwarded-For: 203.0.113.$i" --data "email=x$i%40example.com" "$base/resetPassword")
    [ "$code" = 429 ] && limited=yes
done
[ -n "$limited" ] || fail "forged X-Forwarded-For addresses escaped the per-client limit"
echo "nginx proxy configuration: all checks passed"
