#!/usr/bin/env bash
# Requests per second of duzuzuda-server beside nginx serving the same bytes.
#
#   server_bench [SECONDS] [PAIRS]      (default 3 seconds per run, 5 pairs)
#
# Each kind of work is measured in PAIRS interleaved pairs (duzuzuda then nginx, then the
# other way round, ...), with wrk over loopback; the ratio is duzuzuda / nginx within each
# pair, and the table shows its minimum and median beside the median rates. Beside them, the
# CPU time each server spent per request (user and system, from /proc), medians: on a shared
# machine the rates move with whoever else runs on the CPU, the time per request much less.
# nginx runs as it would at its best: one worker, sendfile and tcp_nopush on, an open-file
# cache and no limit on requests per connection. Both servers are pinned to the same CPU
# (BENCH_CPU, default the last one) and wrk to the others, so neither server gets more CPU
# time than the other. The work:
#   /ping                 "ok" from both
#   /data/retrieve        a client already on the newest version: both answer the very same
#                         reply body from memory (nginx with "return 200")
#   304                   a picture asked with If-Modified-Since
#   download 1.8 MB       an audio file, at 16 and 64 connections; beside it the peak
#                         resident memory of each server while 64 downloads run
# Then a sign-in flood (real password hashing) and a user's sign-in during it. Not a test:
# it prints figures, and fails only when something cannot run.
set -euo pipefail

SERVER=${DUZUZUDA_SERVER:-@DUZUZUDA_SERVER@}
DURATION=${1:-3}
PAIRS=${2:-5}
THREADS=${BENCH_THREADS:-2}
CONNECTIONS=${BENCH_CONNECTIONS:-16}
CPUS=$(nproc)
BENCH_CPU=${BENCH_CPU:-$((CPUS - 1))}
WRK_CPUS=${WRK_CPUS:-0-$((BENCH_CPU > 0 ? BENCH_CPU - 1 : 0))}

for tool in wrk nginx python3 curl taskset; do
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
taskset -pc "$BENCH_CPU" "$server_pid" >/dev/null
for _ in $(seq 100); do
    grep -q "listening on" "$work/server.out" 2>/dev/null && break
    sleep 0.1
done
grep -q "listening on" "$work/server.out" || { echo "server_bench: the server did not start:" >&2; cat "$work/server.err" >&2; exit 1; }

nginx_port=$(free_port)
mkdir -p "$work/nginx"
# The very reply body the server gives a client on the newest version, for nginx to answer.
retrieve_body=$(curl -sf "http://127.0.0.1:$port/data/retrieve?version=$version")
case "$retrieve_body" in *"'"* | *'\\'* | *'$'*) echo "server_bench: the catalogue reply cannot be quoted for nginx" >&2; exit 1 ;; esac
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000000;
    keepalive_timeout 60s;
    open_file_cache max=1000 inactive=60s;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $content;
        location = /ping { default_type text/plain; return 200 "ok"; }
        location = /data/retrieve { default_type application/json; return 200 '$retrieve_body'; }
    }
}
CONF
taskset -c "$BENCH_CPU" nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $nginx_port), 0.2)" 2>/dev/null && break
    sleep 0.1
done

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
CLOCK_TICKS=$(getconf CLK_TCK)
rate() {   # PID CONNECTIONS URL [header]: "requests/s microseconds-of-CPU-per-request"
    local args=(-t"$THREADS" -c"$2" -d"${DURATION}s") before after out
    [ $# -gt 3 ] && args+=(-H "$4")
    before=$(cpu_ticks "$1")
    out=$(taskset -c "$WRK_CPUS" wrk "${args[@]}" "$3")
    after=$(cpu_ticks "$1")
    awk -v used=$((after - before)) -v hz="$CLOCK_TICKS" '
        / requests in / { n = $1 } /Requests\/sec:/ { r = $2 }
        END { printf "%s %.2f\n", r, (n > 0 ? used / hz * 1e6 / n : 0) }' <<<"$out"
}
check() {   # URL expected-status [header]
    local got
    if [ $# -gt 2 ]; then got=$(curl -s -o /dev/null -w '%{http_code}' -H "$3" "$1"); else got=$(curl -s -o /dev/null -w '%{http_code}' "$1"); fi
    [ "$got" = "$2" ] || { echo "server_bench: $1 answered $got, expected $2" >&2; exit 1; }
}
same_body() {   # PATH: both servers answer it with the same bytes
    cmp -s <(curl -s "http://127.0.0.1:$port$1") <(curl -s "http://127.0.0.1:$nginx_port$1") \
        || { echo "server_bench: the two servers answer $1 differently" >&2; exit 1; }
}
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
reset_peak() { echo 5 > "/proc/$1/clear_refs" 2>/dev/null || true; }

ims="If-Modified-Since: $last_modified"
retrieve="/data/retrieve?version=$version"
picture=/quietfern-images/meditations/bench.jpg
audio=/quietfern-audio/meditations/bench.mp3
for server in "$port" "$nginx_port"; do
    check "http://127.0.0.1:$server/ping" 200
    check "http://127.0.0.1:$server$retrieve" 200
    check "http://127.0.0.1:$server$picture" 304 "$ims"
    check "http://127.0.0.1:$server$audio" 200
done
same_body /ping
same_body "$retrieve"
same_body "$audio"

# One line of the table: PAIRS interleaved pairs of runs of the same work.
# measure LABEL CONNECTIONS PATH [header]; with MEMORY=1 also the peak resident memory.
measure() {
    local label=$1 conns=$2 path=$3 header=${4:-}
    local dz=() ng=() ratios=() mem_dz=() mem_ng=() cpu_dz=() cpu_ng=()
    local rest_dz rest_ng
    rest_dz=$(awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status")
    rest_ng=$(awk '/^VmRSS:/ { print $2 }' "/proc/$nginx_pid/status")
    for pair in $(seq "$PAIRS"); do
        local a b
        for side in $([ $((pair % 2)) -eq 1 ] && echo "dz ng" || echo "ng dz"); do
            local p=$port pid=$server_pid
            [ "$side" = ng ] && p=$nginx_port pid=$nginx_pid
            reset_peak "$pid"
            local r
            if [ -n "$header" ]; then r=$(rate "$pid" "$conns" "http://127.0.0.1:$p$path" "$header"); else r=$(rate "$pid" "$conns" "http://127.0.0.1:$p$path"); fi
            if [ "$side" = dz ]; then
                a=${r% *}; cpu_dz+=("${r#* }"); mem_dz+=("$(peak_kb "$pid")")
            else
                b=${r% *}; cpu_ng+=("${r#* }"); mem_ng+=("$(peak_kb "$pid")")
            fi
        done
        dz+=("$a"); ng+=("$b")
        ratios+=("$(python3 -c "print(f'{$a/$b:.3f}')")")
    done
    python3 - "$label" "$conns" "${MEMORY:-0}" "${dz[*]}" "${ng[*]}" "${ratios[*]}" "${mem_dz[*]}" "${mem_ng[*]}" "$rest_dz" "$rest_ng" "${cpu_dz[*]}" "${cpu_ng[*]}" <<'PY'
import statistics, sys
label, conns, memory = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
dz, ng, ratios, mdz, mng = ([float(x) for x in a.split()] for a in sys.argv[4:9])
rest_dz, rest_ng = float(sys.argv[9]) / 1024, float(sys.argv[10]) / 1024
cdz, cng = (statistics.median(float(x) for x in a.split()) for a in sys.argv[11:13])
line = (f"{label:<24} {conns:>5} {statistics.median(dz):>12.0f} {statistics.median(ng):>12.0f}"
        f" {min(ratios):>7.2f} {statistics.median(ratios):>7.2f} {statistics.median(dz) / statistics.median(ng):>7.2f}"
        f" {cdz:>7.1f} {cng:>7.1f} {cng / cdz:>6.2f}")
if memory:
    a, b = statistics.median(mdz) / 1024, statistics.median(mng) / 1024
    line += (f"   peak resident {a:.1f} MB / {b:.1f} MB ({a / b:.1f}x);"
             f" at rest before: {rest_dz:.1f} MB / {rest_ng:.1f} MB")
print(line, flush=True)
PY
}

echo "wrk: $THREADS threads, ${DURATION}s a run, $PAIRS interleaved pairs; both servers on CPU $BENCH_CPU, wrk on $WRK_CPUS"
printf '%-24s %5s %12s %12s %7s %7s %7s %7s %7s %6s\n' "work" "conns" "duzuzuda r/s" "nginx r/s" "min" "median" "of med" \
    "dz us" "ngx us" "ratio"
measure "/ping" "$CONNECTIONS" /ping
measure "/data/retrieve (latest)" "$CONNECTIONS" "$retrieve"
measure "304 If-Modified-Since" "$CONNECTIONS" "$picture" "$ims"
measure "download 1.8 MB" 16 "$audio"
MEMORY=1 measure "download 1.8 MB" 64 "$audio"
echo "r/s: medians; min, median: of the ratio duzuzuda / nginx within each pair; of med: ratio of the median rates"
echo "us: median CPU microseconds (user + system) per request; ratio: nginx us / duzuzuda us (above 1: duzuzuda costs less)"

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
