#!/usr/bin/env bash
# `make demo`: the dashboard's whole collection run against the stand-in
# study services, in the throw-away working folder demo/ of the repository.
#
# Starts ov_study_server with a small generated study over HTTPS (a fresh
# certificate authority in $BUILD/demo-ca), writes the demo settings, puts the
# delivered config/ and the demo centre mapping beside them, and runs
# ov_dashboard there. Pressing Enter at every prompt takes the demo defaults.
# The stand-in is stopped when this script ends, however it ends.
#
# Knobs (environment): BUILD (build folder, default build), DEMO_SIZE
# (organizations, 12), DEMO_SEED (1), DEMO_LATENCY_MS (5 ms per request, so the
# progress bars can be seen), DEMO_STATS_MISMATCH (0: centres whose counters
# disagree, to see the coherence check fail).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/${BUILD:-build}
case "${BUILD:-}" in /*) build=$BUILD ;; esac
server=$build/bin/ov_study_server
program=$build/bin/ov_dashboard
work=$root/demo
ca=$build/demo-ca
size=${DEMO_SIZE:-12}
seed=${DEMO_SEED:-1}
latency=${DEMO_LATENCY_MS:-5}
mismatch=${DEMO_STATS_MISMATCH:-0}
# The stand-in's throw-away demo credentials: they open nothing but the
# local stand-in started below.
user=demo.investigateur
password=demo-orvanel

for exe in "$server" "$program"; do
  if [ ! -x "$exe" ]; then
    echo "Missing $exe: run 'make build' first." >&2
    exit 1
  fi
done

"$root/tools/study_server/make_test_ca.sh" "$ca" >/dev/null
mkdir -p "$work"
ports=$work/.study_server_ports.json
rm -f "$ports"

OV_STUDY_SERVER_PASSWORD=$password "$server" --tls-dir "$ca" --ports-file "$ports" --user "$user" \
  --seed "$seed" --size "$size" --latency-ms "$latency" --stats-mismatch "$mismatch" >/dev/null &
server_pid=$!
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  rm -f "$ports"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

for _ in $(seq 1 200); do
  [ -s "$ports" ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "The stand-in study server stopped before listening." >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$ports" ]; then
  echo "The stand-in study server did not write $ports in time." >&2
  exit 1
fi

# Settings of the demo: the stand-in's addresses, the demo application and
# protocol, the demo login as prompt defaults, and the throw-away authority.
(
  umask 077
  python3 - "$ports" "$work/ov_dashboard_settings.json" "$ca/ca.crt" "$user" "$password" <<'PY'
import json, sys
ports_file, settings_file, ca, user, password = sys.argv[1:6]
with open(ports_file, encoding="utf-8") as f:
    urls = json.load(f)
settings = {
    "IAM_URL": urls["iam"],
    "RC_URL": urls["rc"],
    "GDD_URL": urls["gdd"],
    "RC_APP_ID": "ov-dashboard-demo",
    "RC_ORVANEL_PROTOCOL_ID": "orvanel-2023-01",
    "RC_ORVANEL_EXCLUDED_CENTERS": [],
    "DEFAULT_USER_NAME": user,
    "DEFAULT_PASSWORD": password,
    "CA_BUNDLE": ca,
}
with open(settings_file, "w", encoding="utf-8") as f:
    json.dump(settings, f, indent=4, ensure_ascii=False)
    f.write("\n")
PY
)

# The delivered configuration, linked so that `make config` shows at once;
# the centre mapping copied, as an operator keeps their own.
ln -sfn ../config "$work/config"
cp -f "$root/tools/demo/ov_org_center_mapping.xlsx" "$work/ov_org_center_mapping.xlsx"

echo "Stand-in study: $size organizations (seed $seed), ${latency} ms per request. Working folder: demo/"
echo "Press Enter at each prompt to accept the demo defaults."
echo
cd "$work"
status=0
"$program" "$@" || status=$?
echo
echo "Outputs are in demo/ (orvanel_*.json, dashboard.log, the Excel workbooks). Run 'make demo' again to see the non-regression check compare two runs."
exit "$status"
