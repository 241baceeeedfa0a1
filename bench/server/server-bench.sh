#!/usr/bin/env bash
# Requests per second of duzuzuda-server beside nginx serving the same content folder.
#
#   server_bench [SECONDS]        (default 5 seconds per measurement)
#
# Measures "/ping", "/data/retrieve" for a client already on the latest version, and a
# content request answered 304 (If-Modified-Since), each with wrk over loopback. nginx gets
# its own configuration on a free loopback port and is stopped at the end; it answers
# "/ping" with a fixed text and the content from the same folder. Not a test: it prints
# figures and the ratio, and fails only when something cannot run.
set -euo pipefail

SERVER=${DUZUZUDA_SERVER:-@DUZUZUDA_SERVER@}
DURATION=${1:-5}
THREADS=${BENCH_THREADS:-2}
CONNECTIONS=${BENCH_CONNECTIONS:-16}

for tool in wrk nginx python3; do
    command -v "$tool" >/dev/null || { echo "server_bench: $tool is not installed" >&2; exit 1; }
done
[ -x "$SERVER" ] || { echo "server_bench: $SERVER is not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/dz-server-bench.XXXXXX")
server_pid=""
nginx_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# Content: one picture, readable by nginx's worker user.
content="$work/content"
mkdir -p "$content/quietfern-images/meditations"
head -c 65536 /dev/urandom > "$content/quietfern-images/meditations/bench.jpg"
touch -d '2026-03-01 12:00:00 UTC' "$content/quietfern-images/meditations/bench.jpg"
# One meditation's audio, 1.8 MB, for the download figures.
mkdir -p "$content/quietfern-audio/meditations"
head -c 1887437 /dev/urandom > "$content/quietfern-audio/meditations/bench.mp3"
chmod -R a+rX "$work"
last_modified="Sun, 01 Mar 2026 12:00:00 GMT"

# A catalogue of a realistic size: 60 meditations, a few categories and texts.
python3 - "$work/catalogue.json" <<'PY'
import json, sys
meditations = [{"id": f"m{i}", "fileName": f"m{i}", "categories": ["BASICS"], "categoriesOrder": [i],
                "background": "hills.jpg", "defaultBackgroundAudio": "rain", "minutes": 10,
                "musicCategories": [], "addedTimestamp": 1700000000 + i} for i in range(60)]
texts = [{"id": f"MED_NAME_m{i}", "english": f"Meditation {i}"} for i in range(60)]
json.dump({"Meditations": meditations, "Categories": [{"id": "BASICS", "order": 1, "showOnHome": True}],
           "Localization": texts}, open(sys.argv[1], "w"))
PY
db="sqlite:$work/bench.sqlite"
version=$("$SERVER" publish "$work/catalogue.json" --db "$db" 2>/dev/null)

port=$(free_port)
"$SERVER" serve --listen "127.0.0.1:$port" --db "$db" --content-dir "$content" --max-connections-per-address 0 \
    >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 100); do
    grep -q "listening on" "$work/server.out" 2>/dev/null && break
    sleep 0.1
done
grep -q "listening on" "$work/server.out" || { echo "server_bench: the server did not start:" >&2; cat "$work/server.err" >&2; exit 1; }

nginx_port=$(free_port)
mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $content;
        location = /ping { default_type text/plain; return 200 "ok"; }
    }
}
CONF
nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $nginx_port), 0.2)" 2>/dev/null && break
    sleep 0.1
done

rate_c() {   # CONNECTIONS URL
    wrk -t"$THREADS" -c"$1" -d"${DURATION}s" "$2" | awk '/Requests\/sec:/ { print $2 }'
}
rate() {   # URL [header]
    local args=(-t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency)
    [ $# -gt 1 ] && args+=(-H "$2")
    wrk "${args[@]}" "$1" | awk '/Requests\/sec:/ { print $2 }'
}
check() {   # URL expected-status [header]
    local got
    if [ $# -gt 2 ]; then got=$(curl -s -o /dev/null -w '%{http_code}' -H "$3" "$1"); else got=$(curl -s -o /dev/null -w '%{http_code}' "$1"); fi
    [ "$got" = "$2" ] || { echo "server_bench: $1 answered $got, expected $2" >&2; exit 1; }
}

ims="If-Modified-Since: $last_modified"
check "http://127.0.0.1:$port/ping" 200
check "http://127.0.0.1:$port/data/retrieve?version=$version" 200
check "http://127.0.0.1:$port/quietfern-images/meditations/bench.jpg" 304 "$ims"
check "http://127.0.0.1:$nginx_port/ping" 200
check "http://127.0.0.1:$nginx_port/quietfern-images/meditations/bench.jpg" 304 "$ims"

echo "wrk: $THREADS threads, $CONNECTIONS connections, ${DURATION}s each, loopback"
printf '%-34s %14s %14s %8s\n' "request" "duzuzuda r/s" "nginx r/s" "ratio"
ping_dz=$(rate "http://127.0.0.1:$port/ping")
ping_ng=$(rate "http://127.0.0.1:$nginx_port/ping")
printf '%-34s %14s %14s %8s\n' "/ping" "$ping_dz" "$ping_ng" "$(python3 -c "print(f'{$ping_dz/$ping_ng:.2f}')")"
retrieve_dz=$(rate "http://127.0.0.1:$port/data/retrieve?version=$version")
printf '%-34s %14s %14s %8s\n' "/data/retrieve (latest)" "$retrieve_dz" "-" "$(python3 -c "print(f'{$retrieve_dz/$ping_ng:.2f}')")"
c_dz=$(rate "http://127.0.0.1:$port/quietfern-images/meditations/bench.jpg" "$ims")
c_ng=$(rate "http://127.0.0.1:$nginx_port/quietfern-images/meditations/bench.jpg" "$ims")
printf '%-34s %14s %14s %8s\n' "content 304 (If-Modified-Since)" "$c_dz" "$c_ng" "$(python3 -c "print(f'{$c_dz/$c_ng:.2f}')")"
echo "ratio: duzuzuda-server / nginx (for /data/retrieve: against nginx's /ping)"

# Downloads: 1.8 MB files at 16 and 64 connections; requests per second and the peak
# resident memory of each server while it serves them.
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
reset_peak() { echo 5 > "/proc/$1/clear_refs" 2>/dev/null || true; }
nginx_worker=$nginx_pid
printf '%-34s %14s %14s %8s\n' "download 1.8 MB" "duzuzuda r/s" "nginx r/s" "ratio"
for c in 16 64; do
    reset_peak "$server_pid"; reset_peak "$nginx_worker"
    d_dz=$(CONNECTIONS=$c rate_c "$c" "http://127.0.0.1:$port/quietfern-audio/meditations/bench.mp3")
    m_dz=$(peak_kb "$server_pid")
    d_ng=$(CONNECTIONS=$c rate_c "$c" "http://127.0.0.1:$nginx_port/quietfern-audio/meditations/bench.mp3")
    m_ng=$(peak_kb "$nginx_worker")
    printf '%-34s %14s %14s %8s\n' "  $c connections" "$d_dz" "$d_ng" "$(python3 -c "print(f'{$d_dz/$d_ng:.2f}')")"
    printf '%-34s %11s kB %11s kB\n' "  peak resident" "$m_dz" "$m_ng"
done

# A sign-in flood: 64 connections from 64 loopback addresses (so the per-client limit does not
# stop them first) sign in with wrong passwords as fast as they can, while a user on another
# address signs in with the right one; real password hashing throughout.
python3 - "$port" "$server_pid" "${FLOOD_SECONDS:-10}" <<'PY'
import http.client, statistics, sys, threading, time
port, pid, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
def rss_kb():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
def post(conn, path, body):
    conn.request("POST", path, body, {"Content-Type": "application/x-www-form-urlencoded"})
    r = conn.getresponse(); r.read()
    return r.status
user = http.client.HTTPConnection("127.0.0.1", port, source_address=("127.0.0.2", 0))
post(user, "/register", "email=real%40example.com&password=real-password")
counts, stop, peak = {}, False, [rss_kb()]
lock = threading.Lock()
def flood(n):
    conn = http.client.HTTPConnection("127.0.0.1", port, source_address=(f"127.0.1.{n + 1}", 0))
    while not stop:
        try:
            status = post(conn, "/login", f"username=flood{n}%40example.com&password=wrong&token=")
        except Exception:
            conn = http.client.HTTPConnection("127.0.0.1", port, source_address=(f"127.0.1.{n + 1}", 0)); status = 0
        with lock:
            counts[status] = counts.get(status, 0) + 1
threads = [threading.Thread(target=flood, args=(n,)) for n in range(64)]
for t in threads: t.start()
time.sleep(1)
times, answers = [], {}
end = time.time() + seconds
while time.time() < end:
    t0 = time.time()
    status = post(user, "/login", "username=real%40example.com&password=real-password&token=")
    times.append(time.time() - t0)
    answers[status] = answers.get(status, 0) + 1
    peak.append(rss_kb())
    time.sleep(0.2)
stop = True
for t in threads: t.join()
ping = http.client.HTTPConnection("127.0.0.1", port)
t0 = time.time(); ping.request("GET", "/ping"); ping.getresponse().read()
total = sum(counts.values())
print(f"sign-in flood, 64 connections, {seconds:.0f}s: {total / (seconds + 1):.0f} replies/s "
      + ", ".join(f"{k}: {v}" for k, v in sorted(counts.items())))
print(f"  a user's sign-in meanwhile: median {statistics.median(times) * 1000:.0f} ms, "
      f"max {max(times) * 1000:.0f} ms, replies " + ", ".join(f"{k}: {v}" for k, v in sorted(answers.items())))
print(f"  server resident: peak {max(peak) // 1024} MB during the flood; /ping after it "
      f"{(time.time() - t0) * 1000:.1f} ms")
PY
