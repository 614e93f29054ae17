#!/usr/bin/env bash
# The real program started on an entry table that python3-dbf wrote in the dBASE III layout (no
# index, no sound or picture field, a text holding a lone 0x1A): the start gains the fields and
# tags and moves the memos to the dBASE IV layout. The window shows the whole text; afterwards
# the memo holds only dBASE IV blocks, every file is owner-only, and dbfread, Perl XBase and
# ruva-check read every text whole. Killed during that start, the next start finishes it.
# Run under with-desktop --wm.
#   upgrade_e2e.sh RUVA_EXE RUVA_CHECK_EXE [SHOT_DIR]
set -uo pipefail
exe=$1
check=$2
shots=${3:-}
py=/usr/bin/python3
source "$(dirname "$0")/window.sh"
need_desktop xdotool xwininfo xclip perl
$py -c 'import dbf, dbfread' 2>/dev/null ||
    { echo "SKIP: python3-dbf or python3-dbfread is not installed"; exit 77; }
perl -MXBase -e 1 2>/dev/null || { echo "SKIP: Perl XBase (libdbd-xbase-perl) is not installed"; exit 77; }

scratch_home
shot() { [[ -n $shots ]] && mkdir -p "$shots" && import -window root "$shots/$1.png"; }

lone=$'Before the byte\x1aafter the byte'
# Writes an entry table of COUNT filler entries beside the four that matter, in dBASE III.
write_table() {
    (cd "$1" && $py - "$2" <<'EOF') || fail "python3-dbf could not write the table"
import sys, dbf
t = dbf.Table("ruva_db.dbf", "DESCRIPTIO C(40); KEY1 C(20); KEY2 C(20); KEY3 C(20); "
              "KEY4 C(20); KEY5 C(20); TEXT M", dbf_type="db3", codepage="cp1252")
t.open(dbf.READ_WRITE)
t.append(("Lone byte", "LONE", "", "", "", "", "Before the byte\x1aafter the byte"))
t.append(("Starts with it", "", "", "", "", "", "\x1astarts with it"))
t.append(("Deleted entry", "", "", "", "", "", "deleted text"))
t.append(("Plain", "", "", "", "", "", "plain\r\ntext " * 100))
for i in range(int(sys.argv[1])):
    t.append(("filler %06d" % i, "K%d" % (i % 7), "", "", "", "", "text %d " % i * (1 + i % 30)))
dbf.delete(t[2])
t.close()
EOF
}

# Every live entry as "description|text" in hexadecimal, through dbfread, then Perl XBase.
read_dbfread() {
    $py - "$1/ruva_db.dbf" <<'EOF'
import sys
from dbfread import DBF
for r in DBF(sys.argv[1], encoding="cp1252"):
    print(r["DESCRIPTIO"].encode("cp1252").hex() + "|" + (r["TEXT"] or "").encode("cp1252").hex())
EOF
}
read_xbase() {
    perl -MXBase -e '
        my $t = new XBase $ARGV[0] or die XBase->errstr;
        for my $i (0 .. $t->last_record) {
            my ($del, $d, $x) = $t->get_record($i, "DESCRIPTIO", "TEXT");
            print unpack("H*", $d), "|", unpack("H*", $x // ""), "\n" unless $del;
        }' "$1/ruva_db.dbf"
}
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

boxes() { xdotool search --onlyvisible --name '^Ruva' 2>/dev/null | wc -l; }
start() {
    "$exe" &
    pid=$!
    id=$(timeout 30 bash -c "xdotool search --sync --onlyvisible --name '^Ruva 3\.0\$' | head -1") ||
        fail "no main window appeared"
    sleep 1
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
    sleep 0.3
}
keys() { xdotool key --clearmodifiers --delay 60 "$@"; sleep 0.3; }
stop() {
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
    keys alt+x
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end after Exit"
    wait "$pid"
    pid=
}

# 1. The upgrade, seen in the window and read back by every reader.
cd "$work/data"
write_table . 20
[[ $(od -An -tx1 -N1 ruva_db.dbf | tr -d ' ') == 83 ]] || fail "python3-dbf did not write dBASE III"
start
[[ $(boxes) -eq 1 ]] || { shot upgrade-box; fail "a message box appeared at the upgrade"; }
keys alt+q
xdotool type --delay 40 "lone"
sleep 0.5
keys alt+i ctrl+a ctrl+c
shot upgrade-window
shown=$(timeout 5 xclip -o -selection clipboard 2>/dev/null)
[[ $(hex "$shown") == $(hex "$lone") ]] || fail "the window shows the text as '$shown'"
stop

[[ $(od -An -tx1 -N1 ruva_db.dbf | tr -d ' ') == 8b ]] || fail "the table was not upgraded"
for f in ruva_db.dbf ruva_db.dbt ruva_db.mdx; do
    [[ $(stat -c %a "$f") == 600 ]] || fail "$f has mode $(stat -c %a "$f"), not owner-only"
done
[[ $(ls | sort | tr '\n' ' ') == "ruva_db.dbf ruva_db.dbt ruva_db.mdx " ]] || fail "left beside the table: $(ls)"
[[ $(od -An -tx1 -j512 -N4 ruva_db.dbt | tr -d ' ') == ffff0800 ]] ||
    fail "block 1 of the memo is not a dBASE IV block"
grep -q $'\x1a\x1a' ruva_db.dbt && fail "a dBASE III end mark (a dead copy) is left in the memo"
"$check" . >"$work/check.txt" 2>&1 || { cat "$work/check.txt"; fail "ruva-check found a fault"; }
expected=$(printf '%s|%s\n' "$(hex 'Lone byte')" "$(hex "$lone")")
read_dbfread . >"$work/dbfread.txt" || fail "dbfread could not read the table"
read_xbase . >"$work/xbase.txt" || fail "Perl XBase could not read the table"
# dbfread gives a dBASE IV memo with the rest of its last block (zeros); the texts are the same.
sed -i 's/\(00\)*$//' "$work/dbfread.txt"
for r in dbfread xbase; do
    [[ $(wc -l <"$work/$r.txt") -eq 23 ]] || fail "$r reads $(wc -l <"$work/$r.txt") live entries, not 23"
    grep -qx "$expected" "$work/$r.txt" || fail "$r does not read the text with the lone 0x1A whole"
done
cmp -s "$work/dbfread.txt" "$work/xbase.txt" || fail "dbfread and Perl XBase read the texts otherwise"

# 2. Starts killed while the upgrade runs: the next start finishes it and every text is whole.
mkdir -p "$work/pristine"
write_table "$work/pristine" 4000
mkdir -p "$work/whole"
cp "$work/pristine"/* "$work/whole/"
(cd "$work/whole" && start && stop)
read_xbase "$work/whole" >"$work/whole.txt"
for delay in 0.05 0.15 0.3 0.5; do
    rm -rf "$work/killed"
    cp -a "$work/pristine" "$work/killed"
    cd "$work/killed"
    "$exe" >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    pid=
    start
    stop
    [[ $(od -An -tx1 -N1 ruva_db.dbf | tr -d ' ') == 8b ]] || fail "killed at $delay s: the next start did not upgrade"
    read_xbase . >"$work/after-kill.txt" || fail "killed at $delay s: Perl XBase cannot read the table"
    cmp -s "$work/after-kill.txt" "$work/whole.txt" || fail "killed at $delay s: the texts differ from an upgrade that ran whole"
    "$check" . >"$work/check.txt" 2>&1 || { cat "$work/check.txt"; fail "killed at $delay s: ruva-check found a fault"; }
    [[ $(ls | sort | tr '\n' ' ') == "ruva_db.dbf ruva_db.dbt ruva_db.mdx " ]] || fail "killed at $delay s: left beside the table: $(ls)"
done
echo "OK: the dBASE III table was upgraded with every text whole, and starts killed during the upgrade were finished by the next"
