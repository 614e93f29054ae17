#!/usr/bin/env bash
# cmake --install puts the program, its desktop entry and its icon in place.
#   install_check.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
for f in bin/ruva bin/ruva-check share/applications/ruva.desktop share/icons/hicolor/scalable/apps/ruva.svg; do
    [[ -e $prefix/$f ]] || { echo "FAIL: $f not installed"; exit 1; }
done
grep -q '^Exec=ruva$' "$prefix/share/applications/ruva.desktop"
grep -q '^Icon=ruva$' "$prefix/share/applications/ruva.desktop"
echo "OK: installed with desktop entry and icon"
