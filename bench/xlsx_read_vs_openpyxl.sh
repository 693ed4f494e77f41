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

ours=$("$bench" --read "$file" 5 | cut -d' ' -f1)
theirs=$(/usr/bin/python3 - "$file" <<'PY'
import sys, time
from openpyxl import load_workbook
best = None
for _ in range(2):
    start = time.perf_counter()
    book = load_workbook(sys.argv[1], read_only=True)
    count = 0
    for row in book["Data"].iter_rows(values_only=True):
        count += len(row)
    book.close()
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(f"{best:.4f}")
PY
)
echo "ours (best of 5):     ${ours} s"
echo "openpyxl read-only:   ${theirs} s"
echo "ratio: $(/usr/bin/python3 -c "print(f'{$theirs / $ours:.1f}x')")"
