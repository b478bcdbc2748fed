#!/usr/bin/env bash
# Grants per second of zellport-registry on 127.0.0.1, with SQLite and with PostgreSQL storage.
#
#   bash bench/registry_bench.sh [--quick]
#
# Builds a Release registry and its load generator in build-bench-registry/, then for each
# storage and each connection style (kept alive; one new connection per request, as launchers
# connect) starts the registry on a fresh database, lets many clients grant distinct names until
# a request count or a time limit is reached, and stops it. The figures are printed and added to
# the "Registry" section of bench/RESULTS.md.
#
# PostgreSQL: ZELLPORT_BENCH_PG_URL names a database to use; otherwise the machine's cluster is
# used (started if needed, and then stopped again) with a throwaway role and database. Without
# either, only SQLite is measured.
#
# ZELLPORT_BENCH_CLIENTS (default 32), ZELLPORT_BENCH_REQUESTS (20000) and
# ZELLPORT_BENCH_SECONDS (10) bound each measurement.
set -euo pipefail
cd "$(dirname "$0")/.."

clients="${ZELLPORT_BENCH_CLIENTS:-32}"
requests="${ZELLPORT_BENCH_REQUESTS:-20000}"
seconds="${ZELLPORT_BENCH_SECONDS:-10}"
if [ "${1:-}" = "--quick" ]; then
  requests=2000
  seconds=3
elif [ $# -gt 0 ]; then
  echo "usage: bash bench/registry_bench.sh [--quick]" >&2
  exit 2
fi

build="build-bench-registry"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELLPORT_BUILD_TESTS=ON > /dev/null
cmake --build "$build" -j2 --target zellport-registry registry_load > /dev/null
registry="$PWD/$build/cmd/zellport-registry/zellport-registry"
load="$PWD/$build/registryd/registry_load"

work="$(mktemp -d)"
registry_pid=""
pg_version=""
pg_started=""
pg_db=""
as_pg() {
  if [ "$(id -u)" -eq 0 ]; then su postgres -c "$1"; else sudo -u postgres sh -c "$1"; fi
}
cleanup() {
  if [ -n "$registry_pid" ]; then kill "$registry_pid" 2> /dev/null || true; fi
  if [ -n "$pg_db" ]; then
    as_pg "dropdb --if-exists $pg_db && psql -qc 'DROP ROLE IF EXISTS $pg_db'" > /dev/null 2>&1 || true
  fi
  if [ -n "$pg_started" ]; then pg_ctlcluster "$pg_version" main stop 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A role and database of this run on the machine's cluster; sets pg_url.
use_local_postgres() {
  command -v pg_ctlcluster > /dev/null || return 1
  pg_version="$(find /etc/postgresql -mindepth 1 -maxdepth 1 -printf '%f\n' 2> /dev/null | sort -V | tail -n 1)"
  [ -n "$pg_version" ] || return 1
  if ! pg_ctlcluster "$pg_version" main status > /dev/null 2>&1; then
    pg_ctlcluster "$pg_version" main start 2> /dev/null || return 1
    pg_started=1
  fi
  local password
  password="$(openssl rand -hex 16)"
  pg_db="zellport_bench_$$"
  as_pg "psql -qc \"CREATE ROLE $pg_db LOGIN PASSWORD '$password'\" && createdb -O $pg_db $pg_db" \
    > /dev/null || return 1
  pg_url="postgresql://$pg_db:$password@127.0.0.1/$pg_db"
}

pg_url="${ZELLPORT_BENCH_PG_URL:-}"
if [ -z "$pg_url" ] && ! use_local_postgres; then
  echo "registry_bench: no PostgreSQL server; measuring SQLite only" >&2
  pg_url=""
fi

printf 'bench bench-token\n' > "$work/tokens"
run_id="b$(date +%s)"

# measure LABEL DB MODE: starts a registry on DB, loads it, stops it; prints one line
# "label|connections|figures".
measure() {
  local label="$1" db="$2" mode="$3"
  "$registry" --tokens "$work/tokens" --db "$db" --domain example.com --listen 127.0.0.1:0 \
    > "$work/out" 2> "$work/log" &
  registry_pid=$!
  local port=""
  for _ in $(seq 100); do
    port="$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/out")"
    [ -n "$port" ] && break
    kill -0 "$registry_pid" 2> /dev/null || break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "registry_bench: the registry did not start: $(tail -n 1 "$work/log")" >&2
    exit 1
  fi
  local flag=() style="kept alive"
  if [ "$mode" = new ]; then
    flag=(--new-connections)
    style="new per request"
  fi
  local figures
  figures="$("$load" --port "$port" --token bench-token --clients "$clients" \
    --requests "$requests" --seconds "$seconds" --prefix "$run_id-$mode" "${flag[@]}")" || {
    echo "registry_bench: $label, $style: $figures" >&2
    exit 1
  }
  kill "$registry_pid"
  wait "$registry_pid" 2> /dev/null || true
  registry_pid=""
  echo "$label|$style|$figures"
}

rm -f "$work/r.db"
measure "SQLite (WAL)" "$work/r.db" keep >> "$work/rows"
rm -f "$work/r.db" "$work/r.db-wal" "$work/r.db-shm"
measure "SQLite (WAL)" "$work/r.db" new >> "$work/rows"
if [ -n "$pg_url" ]; then
  measure "PostgreSQL" "$pg_url" keep >> "$work/rows"
  measure "PostgreSQL" "$pg_url" new >> "$work/rows"
fi

# The run's block, newest first under "## Registry" in bench/RESULTS.md (the last few kept).
commit="$(git rev-parse --short HEAD 2> /dev/null || echo unknown)"
python3 - "$work/rows" bench/RESULTS.md "$commit" "$clients" "$requests" \
  "$seconds" "$(nproc)" << 'EOF'
import datetime, os, re, sys

rows, path, commit, clients, requests, seconds, cpus = sys.argv[1:]
HEADING = "## Registry"
KEEP = 8
when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
lines = [f"#### {when}, commit {commit}", "",
         f"- {clients} clients, each measurement up to {requests} requests or {seconds} s, "
         f"{cpus} CPUs shared by the registry, its storage and the clients", "",
         "| Storage | Connections | Requests | Grants/s | p50 ms | p99 ms | Errors |",
         "|---|---|---|---|---|---|---|"]
for row in open(rows).read().split("\n"):
    if not row:
        continue
    label, style, figures = row.split("|")
    f = dict(kv.split("=") for kv in figures.split())
    lines.append(f"| {label} | {style} | {f['requests']} | {f['grants_per_second']} | "
                 f"{f['p50_ms']} | {f['p99_ms']} | {int(f['errors']) + int(f['other'])} |")
block = "\n".join(lines) + "\n"
print(block)

intro = ("Written by `bash bench/registry_bench.sh`: grants per second of a Release "
         "`zellport-registry` on 127.0.0.1, each client granting distinct names. Absolute "
         "figures depend on the machine.\n")
text = open(path).read() if os.path.exists(path) else ""
before, found, rest = text.partition("\n" + HEADING + "\n")
if not found and text.startswith(HEADING + "\n"):
    before, found, rest = "", True, text[len(HEADING) + 1:]
after = ""
if found:
    # The section runs to the next level-2 heading.
    m = re.search(r"(?m)^## ", rest)
    if m:
        rest, after = rest[:m.start()], rest[m.start():]
runs = [r.strip() + "\n" for r in re.split(r"(?m)^(?=#### )", rest) if r.startswith("#### ")]
runs = [block] + runs[:KEEP - 1]
section = HEADING + "\n\n" + intro + "\n" + "\n".join(runs)
out = (before.rstrip("\n") + "\n\n" if before.strip() else "") + section
if after:
    out += "\n" + after
with open(path + ".tmp", "w") as fh:
    fh.write(out)
os.replace(path + ".tmp", path)
EOF
echo "registry_bench: figures added to bench/RESULTS.md"
