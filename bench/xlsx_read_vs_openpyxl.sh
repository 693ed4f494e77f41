#!/bin/sh
# Compares the reading speed of our .xlsx reader with openpyxl's read-only
# mode on a 50,000-row x 20-column sheet. Builds xlsx_read_bench in
# BUILD_DIR (default: build-bench) unless it is there already, or uses the
# program named by XLSX_READ_BENCH.
#
#   bench/xlsx_read_vs_openpyxl.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
bench=${XLSX_READ_BENCH:-$build/bin/xlsx_read_bench}
if [ ! -x "$bench" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOV_BENCH=ON >/dev/null
  cmake --build "$build" --target xlsx_read_bench -j2 >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/sheet.xlsx"
"$bench" --write "$file"
echo "file: $(du -k "$file" | cut -f1) KiB, 50000 rows x 20 columns"

ours=$("$bench" --read "$file" 5)
ours_wall=$(echo "$ours" | cut -d' ' -f1)
ours_cpu=$(echo "$ours" | cut -d' ' -f2)
theirs=$(/usr/bin/python3 - "$file" <<'PY'
import sys, time
from openpyxl import load_workbook
best_wall = best_cpu = None
for _ in range(2):
    wall, cpu = time.perf_counter(), time.process_time()
    book = load_workbook(sys.argv[1], read_only=True)
    count = 0
    for row in book["Data"].iter_rows(values_only=True):
        count += len(row)
    book.close()
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    best_wall = wall if best_wall is None else min(best_wall, wall)
    best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
print(f"{best_wall:.4f} {best_cpu:.4f}")
PY
)
theirs_wall=$(echo "$theirs" | cut -d' ' -f1)
theirs_cpu=$(echo "$theirs" | cut -d' ' -f2)
echo "                      wall (s)   processor (s)"
echo "ours (best of 5):     $ours_wall     $ours_cpu"
echo "openpyxl read-only:   $theirs_wall    $theirs_cpu"
/usr/bin/python3 -c "print(f'ratio: {$theirs_wall / $ours_wall:.1f}x wall, {$theirs_cpu / $ours_cpu:.1f}x processor')"
