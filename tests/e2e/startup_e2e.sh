#!/usr/bin/env bash
# The real program in a real window: first start in an empty directory, closed by the window
# manager's close command, then started again. Run under with-desktop --wm.
#   startup_e2e.sh RUVA_EXE [SCREENSHOT.png]
set -uo pipefail
exe=$1
shot=${2:-}
source "$(dirname "$0")/window.sh"
need_desktop xdotool xwininfo import

scratch_home
cd "$work/data"

# The outer frame's top-left corner on the screen, as the window manager placed it.
frame_origin() {
    local id=$1 parent
    parent=$(xwininfo -id "$id" -tree | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    xwininfo -id "$parent" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x "," y}'
}
"$exe" &
pid=$!
id=$(wait_for_window) || fail "no main window appeared"
[[ -n $id ]] || fail "no main window appeared"
sleep 0.5
[[ -n $shot ]] && import -window root "$shot"
first=$(frame_origin "$id")
close_and_wait "$id" "$pid"
status=$?
[[ $status -eq 1 ]] || fail "exit status $status after the close box, expected 1"
for f in ruva_db.dbf ruva_db.dbt ruva_db.mdx; do [[ -f $f ]] || fail "$f was not created"; done
[[ -f $ini ]] || fail "ruva.ini was not written"
for key in WinState Left Top Width Height Description Color Name Size Bold Italic Underline Strikeout WordWrap; do
    grep -q "^$key=" "$ini" || fail "ruva.ini lacks $key"
done
[[ $(stat -c %a "$ini") == 600 ]] || fail "ruva.ini is not owner-only"

"$exe" &
pid=$!
id=$(wait_for_window) || fail "no main window at the second start"
sleep 0.5
second=$(frame_origin "$id")
[[ $first == "$second" ]] || fail "the window came back at $second, it was at $first"
close_and_wait "$id" "$pid"
echo "OK: status 1, table files and settings written, window back at $first"
