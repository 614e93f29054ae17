#!/usr/bin/env bash
# A full disk while a new entry is saved, in the real program on a small RAM file system: Save
# reports the failure and keeps Save and Cancel; with space freed, the same Save stores the
# entry; Exit. Then every independent reader (python3-dbfread, python3-dbf, Perl XBase) reads
# the same entries and ruva-check passes. Run as root (to mount the file system) under
# with-desktop --wm.
#   disk_full_e2e.sh RUVA_EXE RUVA_CHECK_EXE [SHOT_DIR]
set -uo pipefail
exe=$1
check=$2
shots=${3:-}
source "$(dirname "$0")/window.sh"
need_desktop xdotool xwininfo xclip mount umount
[[ $(id -u) -eq 0 ]] || { echo "SKIP: mounting the small file system needs root"; exit 77; }
py=/usr/bin/python3
$py -c 'import dbfread' 2>/dev/null || { echo "SKIP: python3-dbfread is not installed"; exit 77; }
$py -c 'import dbf' 2>/dev/null || { echo "SKIP: python3-dbf is not installed"; exit 77; }
perl -MXBase -e 1 2>/dev/null || { echo "SKIP: Perl XBase (libdbd-xbase-perl) is not installed"; exit 77; }

work=$(mktemp -d)
data=$work/data
pid=
clip=
mounted=
cleanup() {
    cd /
    [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    [[ -n $clip ]] && kill "$clip" 2>/dev/null
    [[ -n $mounted ]] && umount "$data"
    rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$data"
mount -t tmpfs -o size=1m,mode=0700 ruva-full "$data" 2>"$work/mount.err" ||
    { echo "SKIP: cannot mount a RAM file system here: $(cat "$work/mount.err")"; exit 77; }
mounted=1
cd "$data"
[[ -n $shots ]] && mkdir -p "$shots"
shot() { [[ -n $shots ]] && import -window root "$shots/$1.png"; }

windows() { xdotool search --onlyvisible --name '^Ruva 3\.0$' 2>/dev/null; }
start() {
    "$exe" &
    pid=$!
    for _ in $(seq 1 100); do id=$(windows | head -1); [[ -n $id ]] && break; sleep 0.2; done
    [[ -n $id ]] || fail "no main window appeared"
    sleep 0.7
    focus
}
focus() { xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"; sleep 0.2; }
keys() { xdotool key --clearmodifiers --delay 60 "$@"; sleep 0.3; }
menubar=20
# Save lies on New's place in the right-hand column: 14 pixels from the right edge, top 176.
click_save() {
    local x y w
    eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF} /Width:/ {print "w=" $NF}')"
    xdotool mousemove --sync $((x + w - 14 - 38)) $((y + menubar + 176 + 12)) click 1
    sleep 1
}
# The error box has the application's title too: it is the second window of that name.
message_shown() { [[ $(windows | wc -l) -ge 2 ]]; }
exit_program() {
    focus
    keys alt+x
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end after Exit"
    wait "$pid"
    local status=$?
    pid=
    [[ $status -eq 1 ]] || fail "exit status $status after Exit, expected 1"
}

# First start makes the table on the small disk.
start
exit_program
for f in ruva_db.dbf ruva_db.dbt ruva_db.mdx; do [[ -f $f ]] || fail "$f was not created"; done

# A text of 60 000 characters, pasted into the information box, needs memo blocks.
text=$($py -c 'print("".join("line %05d of the long text\r\n" % i for i in range(2000)), end="")')
printf '%s' "$text" | xclip -selection clipboard -loops 3 &
clip=$!
start
keys alt+n
xdotool type --delay 30 'Disk full entry'
keys Tab
xdotool type --delay 30 'space'
keys alt+i ctrl+v
sleep 0.5
# Nothing left on the disk.
dd if=/dev/zero of=filler bs=4k 2>/dev/null
click_save
for _ in $(seq 1 25); do message_shown && break; sleep 0.2; done
message_shown || { shot no-message; fail "Save on a full disk showed no message"; }
shot full-disk-message
keys Return
sleep 0.5
message_shown && fail "the message box did not close"
rm -f filler
click_save   # the same place: Save again, if Save and Cancel stayed
message_shown && { shot second-save; fail "the second Save, with space freed, failed too"; }
shot after-second-save
exit_program

# Every reader sees the one entry, whole; the engine's own check passes.
"$check" "$data" >"$work/check.txt" 2>&1 || { cat "$work/check.txt"; fail "ruva-check found a fault"; }
# The readers must agree on the text to the byte; the box stores its own line ends, so the text
# itself is checked by its lines.
want="Disk full entry|SPACE"
r1=$($py - "$data/ruva_db.dbf" <<'PY'
import sys, hashlib, dbfread
for r in dbfread.DBF(sys.argv[1], encoding="cp1252"):
    # dbfread takes a dBASE IV memo's length to leave out its 8-byte block header, so it reads
    # 8 bytes past the text: they are cut off again.
    t = (r["TEXT"] or "")[:-8]
    lines = t.replace("\r\n", "\n").split("\n")
    ok = len(lines) >= 2000 and lines[0] == "line 00000 of the long text" and lines[1999] == "line 01999 of the long text"
    print("%s|%s|%s|%s" % (r["DESCRIPTIO"], r["KEY1"], "whole" if ok else "cut", hashlib.md5(t.encode("cp1252")).hexdigest()))
PY
) || fail "python3-dbfread could not read the table"
# python3-dbf reads no dBASE IV table with memos (type 0x8B): it says so, and that reader is
# left out with a note rather than counted as agreeing.
r2=$($py - "$data/ruva_db.dbf" <<'PY'
import sys, hashlib, dbf
try:
    t = dbf.Table(sys.argv[1])
except dbf.DbfError as e:
    if "not supported" in str(e):
        print("UNSUPPORTED: %s" % e)
        sys.exit(0)
    raise
t.open(dbf.READ_ONLY)
for r in t:
    if dbf.is_deleted(r):
        continue
    text = r["TEXT"] or ""
    print("%s|%s|%s" % (r["DESCRIPTIO"].rstrip(), r["KEY1"].rstrip(), hashlib.md5(text.encode("cp1252")).hexdigest()))
t.close()
PY
) || fail "python3-dbf could not read the table"
r3=$(perl -MXBase -MDigest::MD5=md5_hex -e '
    my $t = XBase->new(name => $ARGV[0]) or die XBase->errstr;
    for my $i (0 .. $t->last_record) {
        my $h = $t->get_record_as_hash($i) or die $t->errstr;
        next if $h->{_DELETED};
        my $text = defined $h->{TEXT} ? $h->{TEXT} : "";
        print join("|", $h->{DESCRIPTIO}, $h->{KEY1}, md5_hex($text)), "\n";
    }' "$data/ruva_db.dbf") || fail "Perl XBase could not read the table"
readers=("python3-dbfread:$r1" "Perl XBase:$r3")
if [[ $r2 == UNSUPPORTED:* ]]; then
    echo "note: python3-dbf left out: ${r2#UNSUPPORTED: }"
else
    readers+=("python3-dbf:$r2")
fi
[[ $r1 == "$want|whole|"* ]] || fail "python3-dbfread reads:
$r1
expected $want with the whole text"
digest=${r1##*|}
for reader in "${readers[@]}"; do
    name=${reader%%:*}
    got=${reader#*:}
    [[ $got == "$want|"*"$digest" ]] || fail "$name reads:
$got
expected:
$want|…|$digest"
done
echo "OK: the failed Save kept the entry pending; the second Save stored it; every reader agrees and ruva-check passes"
