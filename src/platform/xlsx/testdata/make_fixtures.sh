#!/bin/sh
# Rebuilds the .xlsx fixtures of the reader tests from three real producers:
# LibreOffice (from fixture_libreoffice.fods), python3-openpyxl
# (fixture_openpyxl.py) and libxlsxwriter (fixture_xlsxwriter.c). The three
# describe the same cells; the tests check they read alike.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

soffice --headless "-env:UserInstallation=file://$work/profile" --convert-to xlsx --outdir "$work" \
  "$here/fixture_libreoffice.fods" >/dev/null
cp "$work/fixture_libreoffice.xlsx" "$here/"

/usr/bin/python3 "$here/fixture_openpyxl.py" "$here/fixture_openpyxl.xlsx"

cc -o "$work/fixture_xlsxwriter" "$here/fixture_xlsxwriter.c" $(pkg-config --cflags --libs xlsxwriter)
"$work/fixture_xlsxwriter" "$here/fixture_xlsxwriter.xlsx"
echo "fixtures written to $here"
