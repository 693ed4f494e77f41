#!/usr/bin/env bash
# The non-regression check of a large study as a whole process, side by side
# with a plain Python comparison of the same two files (json.load of both,
# then field by field): `ov_dashboard --check-only CURRENT OLD` against
# bench/compare_inclusions.py, timed with hyperfine, then the peak memory of
# each (GNU time -v).
#
#   bench/check_only_vs_python.sh [build-dir]
#
# Knobs (environment): BENCH_RECORDS (50000 records of 100 fields in each
# file), BENCH_RUNS (3), BENCH_DIR (the working folder; kept, and its files
# reused when they are already there).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
program=$build/bin/ov_dashboard
records=${BENCH_RECORDS:-50000}
runs=${BENCH_RUNS:-3}
work=${BENCH_DIR:-${TMPDIR:-/tmp}/ov_check_only_bench_$records}

for exe in "$program" /usr/bin/time "$(command -v hyperfine || true)"; do
  if [ ! -x "$exe" ]; then
    echo "missing: ${exe:-hyperfine} (build the program first: make build)" >&2
    exit 1
  fi
done

mkdir -p "$work"
cd "$work"
[ -e config ] || ln -s "$root/config" config
if [ ! -s current.json ] || [ ! -s previous.json ]; then
  echo "Writing $records records per file into $work ..."
  python3 "$here/inclusion_files.py" "$records" current.json previous.json
fi
ls -l current.json previous.json

# The generated files differ enough for the check to end CRITICAL (status 2).
hyperfine --runs "$runs" --warmup 1 --ignore-failure \
  -n "ov_dashboard --check-only" "$program --check-only current.json previous.json < /dev/null > /dev/null" \
  -n "python3 compare_inclusions.py" "python3 $here/compare_inclusions.py current.json previous.json > /dev/null"

peak() {
  /usr/bin/time -f "%M" -o peak.txt "$@" < /dev/null > /dev/null || true
  echo "$(( $(tail -n 1 peak.txt) / 1024 )) MB"  # after a "non-zero status" line, if any
}
echo "Peak memory, ov_dashboard --check-only: $(peak "$program" --check-only current.json previous.json)"
echo "Peak memory, python3 compare_inclusions.py: $(peak python3 "$here/compare_inclusions.py" current.json previous.json)"
