#!/usr/bin/env bash
# The Debian package that cpack makes from this build, unpacked into a scratch root with
# dpkg-deb -x: its file list, stripped programs, dependencies from the shared libraries, the
# installed "ruva --version" and ruva-check, and the desktop entry's command started from the
# home directory (the table goes to the data directory, owner-only, none into the home).
# Run under with-desktop --wm.
#   package_test.sh BUILD_DIR
set -uo pipefail
build=$1
for t in cpack dpkg-deb dpkg-shlibdeps readelf xdotool; do
    command -v "$t" >/dev/null || { echo "SKIP: $t is not installed"; exit 77; }
done
[[ -n ${DISPLAY:-} ]] || { echo "SKIP: no X display (run under with-desktop --wm)"; exit 77; }
export QT_QPA_PLATFORM=xcb
source "$(dirname "$0")/../e2e/window.sh"
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack could not make the package"; }
deb=$(ls "$work"/out/ruva_*.deb) || fail "no package was made"
root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"

expected="./usr/bin/ruva
./usr/bin/ruva-check
./usr/libexec/ruva/ruva-start
./usr/share/applications/org.ruva.Ruva.desktop
./usr/share/doc/ruva/README.md
./usr/share/doc/ruva/changelog.Debian.gz
./usr/share/doc/ruva/copyright
./usr/share/doc/ruva/doc/main-window.png
./usr/share/icons/hicolor/scalable/apps/org.ruva.Ruva.svg
./usr/share/man/man1/ruva-check.1.gz
./usr/share/man/man1/ruva.1.gz
./usr/share/metainfo/org.ruva.Ruva.metainfo.xml"
actual=$(cd "$root" && find . -type f -o -type l | LC_ALL=C sort)
[[ $actual == "$expected" ]] || fail "unexpected file list:
$(diff <(echo "$expected") <(echo "$actual"))"
for exe in ruva ruva-check; do
    sections=$(readelf -S "$root/usr/bin/$exe")
    grep -qE '\.symtab|\.debug_info' <<<"$sections" && fail "$exe is not stripped"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6widgets6 libqt6core6; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

out=$("$root/usr/bin/ruva" --version) || fail "installed ruva --version failed"
[[ $out == "Ruva 3.0" ]] || fail "installed ruva --version said: $out"

# The desktop entry's command, as the menu runs it (from the home directory); the launcher it
# names is found under the scratch root.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/org.ruva.Ruva.desktop")
[[ $exec_line == /usr/libexec/ruva/ruva-start ]] || fail "Exec= is $exec_line"

# start COMMAND DIR: runs COMMAND from DIR, waits for the window and closes it.
start() {
    (cd "$2" && exec "$1") &
    pid=$!
    local id
    id=$(wait_for_window) && [[ -n $id ]] || fail "no main window appeared for $1 in $2"
    close_and_wait "$id" "$pid"
    local status=$?
    pid=
    [[ $status -eq 1 ]] || fail "exit status $status after the close box, expected 1"
}
has_table() { [[ -f $1/ruva_db.dbf && -f $1/ruva_db.dbt && -f $1/ruva_db.mdx ]]; }
no_table() { ! compgen -G "$1/[rR][uU][vV][aA]_[dD][bB].*" >/dev/null; }

# XDG_DATA_HOME as set | where the table must go (relative to the case's directory)
cases=(
    "unset|home/.local/share/ruva"
    "ABS|xdg/ruva"
    "relative/dir|home/.local/share/ruva"
)
n=0
for c in "${cases[@]}"; do
    n=$((n + 1))
    IFS='|' read -r xdg want <<<"$c"
    dir=$work/case$n
    mkdir -p "$dir/home"
    (
        export HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config
        case $xdg in
            unset) unset XDG_DATA_HOME ;;
            ABS) export XDG_DATA_HOME=$dir/xdg ;;
            *) export XDG_DATA_HOME=$xdg ;;
        esac
        start "$root$exec_line" "$HOME"
    ) || exit 1
    has_table "$dir/$want" || fail "XDG_DATA_HOME=$xdg: no table in $want"
    [[ $(stat -c %a "$dir/$want") == 700 ]] || fail "XDG_DATA_HOME=$xdg: $want is not owner-only"
    no_table "$dir/home" || fail "XDG_DATA_HOME=$xdg: a table was made in the home directory"
done

# Started again from the menu, it finds the same table; started from a shell, it uses the
# directory it is started in.
shell=$work/case1/shell
mkdir -p "$shell"
(
    export HOME=$work/case1/home XDG_CONFIG_HOME=$work/case1/home/.config
    unset XDG_DATA_HOME
    start "$root$exec_line" "$HOME"
    start "$root/usr/bin/ruva" "$shell"
) || exit 1
has_table "$shell" || fail "started from a shell, the table was not made in its directory"

check=$("$root/usr/bin/ruva-check" "$work/case1/home/.local/share/ruva") ||
    fail "installed ruva-check found faults: $check"
grep -qx consistent <<<"$check" || fail "installed ruva-check said: $check"

echo "OK: $(basename "$deb") ($(stat -c %s "$deb") bytes), $(wc -l <<<"$actual") files, Depends: $depends"
