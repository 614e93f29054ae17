#!/usr/bin/env bash
# The keyboard in the real program under a window manager, as a fast typist uses it: the text
# typed right after Alt+N lands in the new entry's description; the Edit menu chosen by its keys (Alt+E, then T or C) cuts and
# copies the selection of the focused one-line box; Alt+S presses Save rather than open Settings. Run under with-desktop --wm.
#   keyboard_e2e.sh RUVA_EXE
set -uo pipefail
exe=$1
source "$(dirname "$0")/window.sh"
need_desktop xdotool xwininfo xclip
/usr/bin/python3 -c 'import dbfread' 2>/dev/null || { echo "SKIP: python3-dbfread is not installed"; exit 77; }

scratch_home
cd "$work/data"

window() { xdotool search --sync --onlyvisible --name "$1" | head -1; }
start() {
    "$exe" &
    pid=$!
    id=$(timeout 20 bash -c "$(declare -f window); window '^Ruva 3\.0$'") || fail "no main window appeared"
    [[ -n $id ]] || fail "no main window appeared"
    sleep 0.7
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
    sleep 0.2
}
exit_program() {
    xdotool key --clearmodifiers alt+x
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end after Exit"
    wait "$pid"
    local status=$?
    pid=
    [[ $status -eq 1 ]] || fail "exit status $status after Exit, expected 1"
}
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }
descriptions() {
    /usr/bin/python3 - "$work/data/ruva_db.dbf" <<'PY'
import sys, dbfread
print(",".join(r["DESCRIPTIO"] for r in dbfread.DBF(sys.argv[1], encoding="cp1252")))
PY
}

# Type-ahead: Alt+N and the description in one go, with no pause between the keys, right after
# the window appears; Exit stores the entry. Twice.
for d in DK2-1 DK2-2; do
    start
    xdotool key --clearmodifiers --delay 0 alt+n
    xdotool type --delay 0 "$d"
    sleep 0.5
    exit_program
done
[[ $(descriptions) == "DK2-1,DK2-2" ]] || fail "typed right after Alt+N, the table holds '$(descriptions)'"

# The Edit menu from the keyboard, in the description box and in the quick-find box (the entry
# shown last, DK2-2, comes back at the start).
start
xdotool key --clearmodifiers alt+o    # the description box (its label's letter)
xdotool key --clearmodifiers ctrl+a
sleep 0.2
xdotool key --clearmodifiers alt+e c
sleep 0.5
[[ $(clipboard) == "DK2-2" ]] || fail "Alt+E, C in the description box copied '$(clipboard)'"
xdotool key --clearmodifiers alt+q
xdotool type --delay 30 'DK2'
xdotool key --clearmodifiers shift+Home
sleep 0.2
xdotool key --clearmodifiers alt+e t
sleep 0.5
[[ $(clipboard) == "DK2" ]] || fail "Alt+E, T in the quick-find box cut '$(clipboard)'"
# The quick find, emptied, shows the first entry again: DK2-1.
xdotool key --clearmodifiers alt+o ctrl+a
sleep 0.2
xdotool key --clearmodifiers alt+e t
sleep 0.3
xdotool type --delay 30 'renamed'
sleep 0.3
[[ $(clipboard) == "DK2-1" ]] || fail "Alt+E, T in the description box cut '$(clipboard)'"
exit_program
[[ $(descriptions) == "renamed,DK2-2" ]] || fail "after the cut and the typing, the table holds '$(descriptions)'"
# Alt+S in a new entry presses Save, though the Settings menu has the same letter: the entry is
# stored by the Save itself, since the program is then killed rather than ended by Exit.
start
xdotool key --clearmodifiers --delay 0 alt+n
xdotool type --delay 0 "by Alt+S"
xdotool key --clearmodifiers --delay 0 alt+s
sleep 0.7
kill -9 "$pid"
wait "$pid" 2>/dev/null
pid=
[[ $(descriptions) == "renamed,DK2-2,by Alt+S" ]] || fail "Alt+S did not store the new entry: the table holds '$(descriptions)'"
echo "OK: type-ahead after Alt+N, the Edit menu's keys in one-line boxes, Alt+S saves"
