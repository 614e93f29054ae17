#!/usr/bin/env bash
# Another dBASE tool (Perl XBase, which takes no locks) appends an entry and changes another
# while the real program is open; the program then saves a new entry. Its index is then in step
# with everything on disk: ruva-check passes while the program runs and after it ends, and quick
# find and the search dialog show the entry the other tool appended. Then the other tool deletes
# the entry being edited, and a sync tool replaces the files by rename while an entry is edited:
# Update stores nothing and says so, the typed text stays, and a second Update stores it where
# the files on disk show it. Run under with-desktop --wm.
#   foreign_writes_e2e.sh RUVA_EXE RUVA_CHECK_EXE RUVA_GENERATE_EXE [SHOT_DIR]
set -uo pipefail
exe=$1
check=$2
generate=$3
shots=${4:-}
source "$(dirname "$0")/window.sh"
need_desktop xdotool xwininfo xclip perl
perl -MXBase -e 1 2>/dev/null || { echo "SKIP: Perl XBase (libdbd-xbase-perl) is not installed"; exit 77; }

scratch_home
cd "$work/data"

shot() { [[ -n $shots ]] && mkdir -p "$shots" && import -window root "$shots/$1.png"; }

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
# So does the search dialog, through the key word the other tool gave it: Enter searches, Enter
# again views the first match.
start
keys alt+q
typed "zeb"
keys alt+l
timeout 10 xdotool search --sync --onlyvisible --name '^Ruva Search$' >/dev/null || fail "the search dialog did not open"
sleep 0.3
typed "perl"
keys Return
sleep 0.5
keys Return
sleep 0.5
stop
[[ $(shown) == "Quokka from Perl" ]] || fail "the search dialog showed '$(shown)', expected 'Quokka from Perl'"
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

# The message boxes shown beside the main window.
boxes() { xdotool search --onlyvisible --name '^Ruva' 2>/dev/null | grep -cvx "$id"; }
# Update while another program has changed what is edited: one box, answered; nothing stored.
refused_update() {
    keys alt+u
    for _ in $(seq 1 50); do (($(boxes) > 0)) && break; sleep 0.1; done
    shot "$1"
    (($(boxes) == 1)) || fail "$1: no message box after Update"
    keys Return
    sleep 0.5
    (($(boxes) == 0)) || fail "$1: the box did not go"
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
    keys alt+i ctrl+a ctrl+c
    [[ $(timeout 5 xclip -o -selection clipboard 2>/dev/null) == "$2" ]] ||
        fail "$1: the typed text is gone from the box"
}
# Every record as "deleted|description|key2|text" through Perl XBase.
records() {
    perl -MXBase -e '
        my $t = new XBase "ruva_db.dbf" or die XBase->errstr;
        for my $i (0 .. $t->last_record) {
            my ($del, $d, $k, $x) = $t->get_record($i, "DESCRIPTIO", "KEY2", "TEXT");
            print "$del|$d|$k|", ($x // ""), "\n";
        }'
}

# The other tool deletes the entry being edited; Update says so and a second Update stores it
# as a new entry.
start
keys alt+q
typed "mail"
keys alt+i End
typed " typed here"
perl -MXBase -e '
    my $t = new XBase "ruva_db.dbf" or die XBase->errstr;
    for my $i (0 .. $t->last_record) {
        $t->delete_record($i) if ($t->get_record($i, "DESCRIPTIO"))[1] eq "Mail server";
    }
    $t->close;' || fail "Perl XBase could not delete the entry"
before=$(cat ruva_db.dbf ruva_db.dbt | md5sum)
refused_update "deleted-by-perl" "smtp relay typed here"
[[ $(cat ruva_db.dbf ruva_db.dbt | md5sum) == "$before" ]] || fail "the refused Update wrote to the table"
keys alt+u
(($(boxes) == 0)) || { shot "deleted-second-update"; fail "the second Update was refused too"; }
stop
consistent "after the entry deleted by Perl was stored again"
records >"$work/records.txt" || fail "Perl XBase cannot read the table"
grep -qx "1|Mail server||smtp relay" "$work/records.txt" || fail "the deleted record changed: $(cat "$work/records.txt")"
grep -qx "0|Mail server||smtp relay typed here" "$work/records.txt" ||
    fail "the typed text was not stored as a new entry: $(cat "$work/records.txt")"

# A sync tool copies the files, changes the copy and renames it over the table while an entry is
# edited; Update says so, and a second Update stores the typed text into the files on disk.
start
keys alt+q
typed "zeb"
keys alt+i End
typed " mine"
mkdir "$work/sync"
cp ruva_db.dbf ruva_db.dbt ruva_db.mdx "$work/sync/"
(cd "$work/sync" && perl -MXBase -e '
    my $t = new XBase "ruva_db.dbf" or die XBase->errstr;
    for my $i (0 .. $t->last_record) {
        $t->update_record_hash($i, KEY2 => "FROM SYNC")
            if ($t->get_record($i, "DESCRIPTIO"))[1] eq "Zebra crossing";
    }
    $t->close;') || fail "Perl XBase could not change the copy"
for f in ruva_db.dbt ruva_db.mdx ruva_db.dbf; do mv "$work/sync/$f" "$f"; done
refused_update "replaced-by-rename" "black and white mine"
keys alt+u
(($(boxes) == 0)) || { shot "replaced-second-update"; fail "the second Update was refused too"; }
stop
consistent "after the table was replaced by rename"
records >"$work/records.txt" || fail "Perl XBase cannot read the table"
grep -qx "0|Zebra crossing|FROM SYNC|black and white mine" "$work/records.txt" ||
    fail "the files on disk do not hold both changes: $(cat "$work/records.txt")"
echo "OK: the entry appended by Perl XBase is found by quick find, the save after it kept the index in step; an Update over a deleted entry or a replaced table stored nothing, kept what was typed and stored it at the second Update"
