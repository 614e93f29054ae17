#!/usr/bin/env bash
# Another dBASE tool (Perl XBase, which takes no locks) appends an entry and changes another
# while the real program is open; the program then saves a new entry. Its index is then in step
# with everything on disk: ruva-check passes while the program runs and after it ends, and quick
# find shows the entry the other tool appended. Run under with-desktop --wm.
#   foreign_writes_e2e.sh RUVA_EXE RUVA_CHECK_EXE RUVA_GENERATE_EXE
set -uo pipefail
exe=$1
check=$2
generate=$3
for t in xdotool xwininfo perl; do
    command -v "$t" >/dev/null || { echo "SKIP: $t is not installed"; exit 77; }
done
perl -MXBase -e 1 2>/dev/null || { echo "SKIP: Perl XBase (libdbd-xbase-perl) is not installed"; exit 77; }
[[ -n ${DISPLAY:-} ]] || { echo "SKIP: no X display (run under with-desktop --wm)"; exit 77; }
export QT_QPA_PLATFORM=xcb

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$work/data"
cd "$work/data"
fail() { echo "FAIL: $*"; exit 1; }
ini=$XDG_CONFIG_HOME/ruva.ini

"$generate" "$PWD" --sample >"$work/generate.log" 2>&1 ||
    { cat "$work/generate.log"; fail "the sample table could not be made"; }
[[ -f ruva_db.dbf || -f RUVA_DB.DBF ]] || fail "no sample table was made"

window() { xdotool search --sync --onlyvisible --name '^Ruva 3\.0$' | head -1; }
start() {
    "$exe" &
    pid=$!
    id=$(timeout 20 bash -c "$(declare -f window); window") || fail "no main window appeared"
    [[ -n $id ]] || fail "no main window appeared"
    sleep 0.7
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
    sleep 0.2
}
keys() { xdotool key --clearmodifiers --delay 60 "$@"; sleep 0.3; }
typed() { xdotool type --delay 40 "$1"; sleep 0.2; }
menubar=20
click_column_button() {
    local top=$1 x y w
    eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF} /Width:/ {print "w=" $NF}')"
    xdotool mousemove --sync $((x + w - 14 - 38)) $((y + menubar + top + 12)) click 1
    sleep 0.5
}
stop() {
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
    keys alt+x
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "the program did not end after Exit"; }
    wait "$pid"
}
shown() { sed -n 's/^Description=//p' "$ini" | tr -d '\r'; }
consistent() {
    "$check" "$work/data" >"$work/check.txt" 2>&1 || { cat "$work/check.txt"; fail "ruva-check found a fault ($1)"; }
}

start
# The other tool appends an entry and changes the key word of another, without locks.
perl -MXBase -e '
    my $t = new XBase "ruva_db.dbf" or die XBase->errstr;
    $t->set_record_hash($t->last_record + 1, DESCRIPTIO => "Quokka from Perl", KEY1 => "PERL")
        or die $t->errstr;
    $t->update_record_hash(0, KEY1 => "CHANGED BY PERL") or die $t->errstr;
    $t->close;' || fail "Perl XBase could not write the table"
# The program saves a new entry.
keys alt+n
typed "saved after perl"
click_column_button 176
consistent "while the program runs, after its save"
stop
consistent "after exit"

# Quick find reaches the entry the other tool appended.
start
keys alt+q
typed "quo"
sleep 0.5
stop
[[ $(shown) == "Quokka from Perl" ]] || fail "quick find showed '$(shown)', expected 'Quokka from Perl'"
consistent "at the end"
perl -MXBase -e '
    my $t = new XBase "ruva_db.dbf" or die XBase->errstr;
    my %seen;
    for my $i (0 .. $t->last_record) {
        my ($del, $d, $k) = $t->get_record($i, "DESCRIPTIO", "KEY1");
        $seen{$d} = $k unless $del;
    }
    exit(($seen{"saved after perl"} // "x") eq "" && $seen{"Quokka from Perl"} eq "PERL" ? 0 : 1);' ||
    fail "Perl XBase does not read back what both programs stored"
echo "OK: the entry appended by Perl XBase is found by quick find, the save after it kept the index in step"
