#!/usr/bin/env bash
# The collection run against the stand-in study services, timed. Two studies
# of BENCH_CENTRES centres of at most BENCH_CENTRE_PATIENTS patients each: a
# balanced one, and an uneven one where the first centre holds as many
# patients as all the others together. Each is run at every latency of
# BENCH_LATENCIES (milliseconds added to every request), and its collection
# phase is compared with the bound that the latency alone sets when the
# patients are spread evenly over the threads:
#
#   bound = patients x 2 round trips x latency / threads
#
# (per patient the record, then the laboratory request and the
# questionnaires side by side: two round trips one after the other). The
# ratio collection / bound shows what the program adds on top of waiting
# (aim: 1.10 or less on both studies). Also shown: CPU of the whole run per
# request served, and the share of connections that resumed an earlier TLS
# session (every request opens its own connection, so the handshakes are
# most of the CPU). A last run measures the peak memory of a large study
# (BENCH_BIG_PATIENTS, no latency; aim: under 300 MB).
#
#   bench/collection_bench.sh [build-dir]
#
# The runs are unattended (--no-input, 12 threads, the login from the
# environment). Knobs (environment): BENCH_LATENCIES ("20 100"; empty skips
# the latency runs), BENCH_CENTRES (12), BENCH_CENTRE_PATIENTS (30),
# BENCH_BIG_PATIENTS (20000; 0 skips the large run), BENCH_SEED (1),
# BENCH_KEEP (1 keeps the working folders), BENCH_WRAPPER (a command put
# before the program, e.g. "heaptrack -o /tmp/ov").
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
server=$build/bin/ov_study_server
program=$build/bin/ov_dashboard
latencies=${BENCH_LATENCIES-20 100}
centres=${BENCH_CENTRES:-12}
centre_patients=${BENCH_CENTRE_PATIENTS:-30}
threads=12  # the default of the thread-count prompt, which an unattended run takes
big_patients=${BENCH_BIG_PATIENTS:-20000}
seed=${BENCH_SEED:-1}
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

# Runs the dashboard unattended in a fresh working folder; prints the folder.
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
  (
    cd "$dir"
    OV_DEFAULT_PASSWORD=$password /usr/bin/time -v -o "$dir/time.txt" ${BENCH_WRAPPER:-} "$program" --no-input \
      --on-critical=write </dev/null >"$dir/stdout.txt" 2>"$dir/stderr.txt" || true
  )
  echo "$dir"
}

# What the stand-in served since the last save: the recorded requests, kept
# beside the run; the recording starts afresh.
save_requests() {  # dir
  python3 - "$work/ports.json" "$work/ca/ca.crt" "$1/requests.json" <<'PY'
import json, ssl, sys, urllib.request
ports_file, ca, out = sys.argv[1:4]
rc = json.load(open(ports_file, encoding="utf-8"))["rc"]
context = ssl.create_default_context(cafile=ca)
with urllib.request.urlopen(rc + "/__requests", context=context) as answer:
    open(out, "wb").write(answer.read())
urllib.request.urlopen(urllib.request.Request(rc + "/__requests/clear", data=b"", method="POST"), context=context).read()
PY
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
    total = 0.0
    for p in clock.split(":"): total = total * 60 + float(p)
    return total
wall = seconds(field("Elapsed (wall clock) time (h:mm:ss or m:ss)"))
user, system = float(field("User time (seconds)")), float(field("System time (seconds)"))
rss_mb = int(field("Maximum resident set size (kbytes)")) / 1024
status = field("Exit status")
summary_file = os.path.join(folder, "ov_dashboard_run.json")
summary = json.load(open(summary_file, encoding="utf-8")) if os.path.exists(summary_file) else {}
phases = {p["name"]: p["seconds"] for p in summary.get("phases", [])}
records = summary.get("patients")
generated = json.load(open(expected_file, encoding="utf-8"))
per_org = {}
for p in generated["patients"]:
    per_org[p["organizationId"]] = per_org.get(p["organizationId"], 0) + 1
print(f"== {label}")
print(f"   generated patients {len(generated['patients'])} in {len(per_org)} centres with patients "
      f"(largest {max(per_org.values()) if per_org else 0}), records written {records}, exit status {status}")
print(f"   wall {wall:.2f} s, user {user:.2f} s, system {system:.2f} s, CPU {field('Percent of CPU this job got')}, "
      f"peak RSS {rss_mb:.1f} MB")
print("   phases: " + ", ".join(f"{name} {secs:.2f} s" for name, secs in phases.items()))
requests_file = os.path.join(folder, "requests.json")
if os.path.exists(requests_file):
    served = json.load(open(requests_file, encoding="utf-8"))
    data = [r for r in served if r["service"] in ("rc", "gdd")]
    resumed = sum(1 for r in served if r.get("tls_resumed"))
    print(f"   requests served {len(served)}: CPU per request {(user + system) / max(len(served), 1) * 1000:.2f} ms "
          f"(whole run); TLS sessions resumed {resumed}/{len(served)} ({resumed / max(len(served), 1):.0%})")
if not records:
    print("   no records: see", os.path.join(folder, "stdout.txt"))
elif latency_ms > 0 and "collection" in phases:
    bound = records * 2 * latency_ms / 1000 / threads
    print(f"   bound {records} x 2 x {latency_ms:.0f} ms / {threads} = {bound:.2f} s; "
          f"ratio collection/bound {phases['collection'] / bound:.2f} (aim <= 1.10)")
PY
}

echo "Machine: $(nproc) CPU(s), load $(cut -d' ' -f1-3 /proc/loadavg)"
for latency in $latencies; do
  for study in balanced uneven; do
    shape=(--max-centre-patients "$centre_patients")
    if [ "$study" = uneven ]; then shape+=(--one-centre-half); fi
    start_server "$centres" "$latency"
    dir=$(run_dashboard "${study}_${latency}ms")
    save_requests "$dir"
    stop_server
    report "$dir" "$latency" "$study study, $centres centres, ${latency} ms per request, $threads threads"
  done
done

if [ "$big_patients" -gt 0 ]; then
  shape=()
  size=$(size_for "$big_patients")
  start_server "$size" 0
  dir=$(run_dashboard big_run)
  save_requests "$dir"
  report "$dir" 0 "$size organizations, no added latency, $threads threads, first run (no previous files)"
  # The daily case: the previous run's files are there, so the
  # non-regression check reads them and the old files are backed up.
  dir=$(run_dashboard big_run)
  save_requests "$dir"
  stop_server
  report "$dir" 0 "the same study again over the previous files (aim: peak RSS under 300 MB)"
fi
echo "Load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
