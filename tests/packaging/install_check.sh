#!/usr/bin/env bash
# cmake --install puts the programs, the launcher, the desktop entry (naming the launcher under
# the prefix it was installed to), the icon, the metainfo, the man pages and the documents in place.
#   install_check.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*"; exit 1; }
for f in bin/ruva bin/ruva-check libexec/ruva/ruva-start share/applications/org.ruva.Ruva.desktop \
         share/icons/hicolor/scalable/apps/org.ruva.Ruva.svg share/metainfo/org.ruva.Ruva.metainfo.xml \
         share/man/man1/ruva.1.gz share/man/man1/ruva-check.1.gz share/doc/ruva/README.md \
         share/doc/ruva/copyright; do
    [[ -e $prefix/$f ]] || fail "$f not installed"
done
entry=$prefix/share/applications/org.ruva.Ruva.desktop
grep -qx "Exec=$prefix/libexec/ruva/ruva-start" "$entry" || fail "Exec= does not name the launcher: $(grep ^Exec= "$entry")"
grep -qx 'Icon=org.ruva.Ruva' "$entry" || fail "Icon= does not name the installed icon"
[[ -x $prefix/libexec/ruva/ruva-start ]] || fail "the launcher is not executable"
gzip -t "$prefix/share/man/man1/ruva.1.gz" "$prefix/share/man/man1/ruva-check.1.gz"
echo "OK: installed under $prefix with launcher, desktop entry, icon, metainfo, man pages and documents"
