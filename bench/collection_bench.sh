#!/usr/bin/env bash
# The collection run against the stand-in study services, timed: wall time,
# CPU and peak memory of ov_dashboard (GNU time -v) for a study of about
# BENCH_PATIENTS patients with BENCH_LATENCY_MS added to every request, and
# the bound that the latency alone sets:
#
#   bound = patients x 2 round trips x latency / threads
#
# (per patient the record, then the laboratory request and the
# questionnaires side by side: two round trips one after the other). The
# ratio wall / bound shows what the program adds on top of waiting. A second
# run measures the peak memory of a large study (BENCH_BIG_PATIENTS, no
# latency).
#
#   bench/collection_bench.sh [build-dir]
#
# Knobs (environment): BENCH_PATIENTS (2000; 0 skips the latency run), BENCH_LATENCY_MS (20),
# BENCH_THREADS (12), BENCH_BIG_PATIENTS (20000; 0 skips the second run),
# BENCH_MAX_CENTRE (0; above 0 caps every centre of the latency run's study at
# that many patients, a balanced study where the latency bound is reachable),
# BENCH_SEED (1), BENCH_KEEP (1 keeps the working folders), BENCH_WRAPPER (a
# command put before the program, e.g. "heaptrack -o /tmp/ov").
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
server=$build/bin/ov_study_server
program=$build/bin/ov_dashboard
patients_wanted=${BENCH_PATIENTS:-2000}
latency=${BENCH_LATENCY_MS:-20}
threads=${BENCH_THREADS:-12}
big_patients=${BENCH_BIG_PATIENTS:-20000}
seed=${BENCH_SEED:-1}
max_centre=${BENCH_MAX_CENTRE:-0}
shape=()  # generator options of the study being sized or served

for exe in "$server" "$program" /usr/bin/time; do
  if [ ! -x "$exe" ]; then
    echo "Missing $exe (build ov_study_server and ov_dashboard first)." >&2
    exit 1
  fi
done
if [ ! -f "$root/config/Orvanel_Dashboard_Config.xlsx" ]; then
  echo "Missing config/Orvanel_Dashboard_Config.xlsx (the delivered configuration)." >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ov_collection_bench.XXXXXX")
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
cleanup() {
  stop_server
  if [ "${BENCH_KEEP:-0}" = 1 ]; then echo "Working folders kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$root/tools/study_server/make_test_ca.sh" "$work/ca" >/dev/null
user=bench.user
# A throw-away password for the local stand-in only; it travels in the
# environment and on the program's standard input, never on a command line.
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')

# The smallest number of organizations whose generated study holds at least
# `wanted` patients (the generator is deterministic for a seed and a size).
patients_of_size() {
  "$server" --no-serve --seed "$seed" --size "$1" "${shape[@]}" --dump-expected "$work/size.json" >/dev/null
  python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["patients"]))' "$work/size.json"
}
size_for() {
  local wanted=$1 low=1 high=1
  while [ "$(patients_of_size "$high")" -lt "$wanted" ]; do low=$high; high=$((high * 2)); done
  while [ $((high - low)) -gt 1 ]; do
    local mid=$(((low + high) / 2))
    if [ "$(patients_of_size "$mid")" -lt "$wanted" ]; then low=$mid; else high=$mid; fi
  done
  if [ "$(patients_of_size "$low")" -ge "$wanted" ]; then echo "$low"; else echo "$high"; fi
}

start_server() {  # size latency_ms
  local ports=$work/ports.json
  rm -f "$ports"
  OV_STUDY_SERVER_PASSWORD=$password "$server" --tls-dir "$work/ca" --ports-file "$ports" --user "$user" \
    --seed "$seed" --size "$1" "${shape[@]}" --latency-ms "$2" --dump-expected "$work/expected.json" >/dev/null &
  server_pid=$!
  for _ in $(seq 1 600); do
    [ -s "$ports" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || { echo "The stand-in stopped before listening." >&2; exit 1; }
    sleep 0.05
  done
  echo "The stand-in did not listen in time." >&2
  exit 1
}

# Runs the dashboard in a fresh working folder; prints the folder.
run_dashboard() {  # name
  local dir=$work/$1
  mkdir -p "$dir"
  python3 - "$work/ports.json" "$dir/ov_dashboard_settings.json" "$work/ca/ca.crt" "$user" <<'PY'
import json, sys
ports_file, settings_file, ca, user = sys.argv[1:5]
urls = json.load(open(ports_file, encoding="utf-8"))
settings = {"IAM_URL": urls["iam"], "RC_URL": urls["rc"], "GDD_URL": urls["gdd"],
            "RC_APP_ID": "ov-dashboard-demo", "RC_ORVANEL_PROTOCOL_ID": "orvanel-2023-01",
            "RC_ORVANEL_EXCLUDED_CENTERS": [], "DEFAULT_USER_NAME": user, "CA_BUNDLE": ca}
json.dump(settings, open(settings_file, "w", encoding="utf-8"), indent=4)
PY
  ln -sfn "$root/config" "$dir/config"
  if [ "$seed" = 1 ] && [ -f "$root/tools/demo/ov_org_center_mapping.xlsx" ]; then
    cp "$root/tools/demo/ov_org_center_mapping.xlsx" "$dir/"
  fi
  # Line mode: user name, password, thread count, then Enter at every question.
  (
    cd "$dir"
    { printf '%s\n%s\n%s\n' "$user" "$password" "$threads"; yes ''; } |
      /usr/bin/time -v -o "$dir/time.txt" ${BENCH_WRAPPER:-} "$program" >"$dir/stdout.txt" 2>"$dir/stderr.txt" || true
  )
  echo "$dir"
}

report() {  # dir latency_ms label
  python3 - "$1" "$2" "$threads" "$3" "$work/expected.json" <<'PY'
import json, os, re, sys
folder, latency_ms, threads, label, expected_file = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
time_text = open(os.path.join(folder, "time.txt"), encoding="utf-8", errors="replace").read()
def field(name):
    m = re.search(r"^\s*" + re.escape(name) + r": (.*)$", time_text, re.M)
    return m.group(1).strip() if m else None
def seconds(clock):
    parts = [float(p) for p in clock.split(":")]
    total = 0.0
    for p in parts: total = total * 60 + p
    return total
wall = seconds(field("Elapsed (wall clock) time (h:mm:ss or m:ss)"))
user, system = float(field("User time (seconds)")), float(field("System time (seconds)"))
rss_mb = int(field("Maximum resident set size (kbytes)")) / 1024
status = field("Exit status")
out = open(os.path.join(folder, "stdout.txt"), encoding="utf-8", errors="replace").read()
inclusions_file = os.path.join(folder, "orvanel_inclusions.json")
records = len(json.load(open(inclusions_file, encoding="utf-8"))) if os.path.exists(inclusions_file) else None
generated = len(json.load(open(expected_file, encoding="utf-8"))["patients"])
elapsed = re.findall(r"Elapsed time : (\S.*)", out)
print(f"== {label}")
print(f"   generated patients {generated}, records written {records}, exit status {status}")
print(f"   wall {wall:.2f} s, user {user:.2f} s, system {system:.2f} s, CPU {field('Percent of CPU this job got')}, peak RSS {rss_mb:.1f} MB")
if elapsed: print(f"   program's elapsed-time line: {elapsed[-1]}")
if records is None:
    print("   no inclusions file: see", os.path.join(folder, "stdout.txt"))
elif latency_ms > 0:
    bound = records * 2 * latency_ms / 1000 / threads
    print(f"   latency bound {records} x 2 x {latency_ms:.0f} ms / {threads} = {bound:.2f} s; ratio wall/bound {wall / bound:.2f} (aim <= 1.15)")
    # One worker processes one organization's patients one after another, so
    # the largest organization alone takes its patients x 2 round trips.
    per_org = {}
    for p in json.load(open(expected_file, encoding="utf-8"))["patients"]:
        per_org[p["organizationId"]] = per_org.get(p["organizationId"], 0) + 1
    largest = max(per_org.values())
    critical = max(bound, largest * 2 * latency_ms / 1000)
    print(f"   largest organization {largest} patients: critical path >= {critical:.2f} s; ratio wall/critical path {wall / critical:.2f}")
PY
}

echo "Machine: $(nproc) CPU(s), load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$patients_wanted" -gt 0 ]; then
  if [ "$max_centre" -gt 0 ]; then shape=(--max-centre-patients "$max_centre"); fi
  size=$(size_for "$patients_wanted")
  start_server "$size" "$latency"
  dir=$(run_dashboard latency_run)
  stop_server
  report "$dir" "$latency" "$size organizations, ${latency} ms per request, $threads threads"
fi

if [ "$big_patients" -gt 0 ]; then
  shape=()
  size=$(size_for "$big_patients")
  start_server "$size" 0
  dir=$(run_dashboard big_run)
  report "$dir" 0 "$size organizations, no added latency, $threads threads, first run (no previous files)"
  # The daily case: the previous run's files are there, so the
  # non-regression check reads them and the old files are backed up.
  dir=$(run_dashboard big_run)
  stop_server
  report "$dir" 0 "the same study again over the previous files (aim: peak RSS under 300 MB)"
fi
echo "Load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
