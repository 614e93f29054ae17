#!/usr/bin/env bash
# The real program in a real window: a new entry typed with key words in small letters and
# saved, a second one begun with New and typed, then Exit. Started again: the entry shown last
# comes back, and the list holds both entries in order. The table is checked with ruva-check and
# python3-dbfread after every run. Run under with-desktop --wm.
#   editing_e2e.sh RUVA_EXE RUVA_CHECK_EXE [SCREENSHOT.png]
set -uo pipefail
exe=$1
check=$2
shot=${3:-}
source "$(dirname "$0")/window.sh"
need_desktop xdotool xwininfo
/usr/bin/python3 -c 'import dbfread' 2>/dev/null || { echo "SKIP: python3-dbfread is not installed"; exit 77; }

scratch_home
cd "$work/data"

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
# Clicks a button of the right-hand column at its designed top (client coordinates): the column
# stands 14 pixels from the window's right edge; the client area starts below the menu bar.
click_column_button() {
    local top=$1 x y w
    eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF} /Width:/ {print "w=" $NF}')"
    xdotool mousemove --sync $((x + w - 14 - 38)) $((y + menubar + top + 12)) click 1
    sleep 0.5
}
# Ends the program with the Exit button (Alt+X) and expects exit status 1.
exit_program() {
    keys alt+x
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "the program did not end after Exit"; }
    wait "$pid"
    local status=$?
    [[ $status -eq 1 ]] || fail "exit status $status after Exit, expected 1"
}
shown_last() { sed -n 's/^Description=//p' "$ini" | tr -d '\r'; }
# The live entries as python3-dbfread reads them: description|key1|key2, in stored order.
entries() {
    /usr/bin/python3 - "$work/data/ruva_db.dbf" <<'PY'
import sys, dbfread
for r in dbfread.DBF(sys.argv[1], encoding="cp1252"):
    print("|".join([r["DESCRIPTIO"], r["KEY1"], r["KEY2"]]))
PY
}
check_table() {
    "$check" "$work/data" >"$work/check.txt" 2>&1 || { cat "$work/check.txt"; fail "ruva-check found a fault ($1)"; }
    local got
    got=$(entries) || fail "python3-dbfread could not read the table ($1)"
    [[ $got == "$expected" ]] || fail "the table holds ($1):
$got
expected:
$expected"
}
menubar=20  # the menu bar's height with the window font, give or take two pixels

# First run: one entry saved, a second one typed and stored by Exit.
start
keys alt+n                     # New: the focus goes to the description box
typed "first entry"
keys Tab
typed "alpha one"
keys Tab
typed "beta"
click_column_button 176        # Save (on New's place)
keys alt+n
typed "second entry"
keys Tab
typed "gamma"
[[ -n $shot ]] && import -window root "$shot"
exit_program
expected="first entry|ALPHA ONE|BETA
second entry|GAMMA|"
check_table "after the first run"
[[ $(shown_last) == "second entry" ]] || fail "ruva.ini remembers '$(shown_last)', not the second entry"

# Second run: the entry shown last comes back (Exit stores what the description box shows).
start
exit_program
[[ $(shown_last) == "second entry" ]] || fail "the second start showed '$(shown_last)'"
check_table "after the second run"

# Third and fourth runs: the list's first item (Space chooses the item with the focus frame) is
# the first entry, the one after it the second.
for run in "space|first entry" "space Down|second entry"; do
    moves=${run%%|*}
    want=${run#*|}
    start
    keys alt+r                 # the list (its label's letter)
    keys $moves
    exit_program
    [[ $(shown_last) == "$want" ]] || fail "$moves in the list shows '$(shown_last)', expected '$want'"
    check_table "after $moves in the list"
done
echo "OK: both entries stored with key words in capitals, the last one shown comes back, the list holds both"
