#!/usr/bin/env bash
# Quick find and the search dialog in the real program, in a real window. Run under
# with-desktop --wm.
#   find_e2e.sh RUVA_EXE RUVA_GENERATE_EXE
# ruva-generate makes the sample table; the program shows the entry last seen in the settings it
# writes at exit, which tells what the main window showed.
set -uo pipefail
exe=$1
generate=$2
source "$(dirname "$0")/window.sh"
need_desktop xdotool xwininfo

scratch_home
cd "$work/data"

"$generate" "$PWD" --sample >"$work/generate.log" 2>&1 ||
    { cat "$work/generate.log"; fail "the sample table could not be made"; }

window() { xdotool search --sync --onlyvisible --name "$1" | head -1; }
start() {
    "$exe" &
    pid=$!
    id=$(timeout 20 bash -c "$(declare -f window); window '^Ruva 3\.0$'") || fail "no main window appeared"
    [[ -n $id ]] || fail "no main window appeared"
    sleep 0.5
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
}
stop() {
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
    xdotool key --clearmodifiers alt+F4
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    wait "$pid"
    local status=$?
    [[ $status -eq 1 ]] || fail "exit status $status, expected 1"
}
shown() { sed -n 's/^Description=//p' "$ini" | tr -d '\r'; }

# Quick find: the entry follows the typing.
start
xdotool key --clearmodifiers alt+q
xdotool type --delay 40 'zeb'
sleep 0.5
stop
[[ $(shown) == "Zebra crossing" ]] || fail "quick find showed '$(shown)', expected 'Zebra crossing'"

# Lookup: a term only the information text holds, found with the check box on; Enter searches,
# Enter again views the first match and closes the dialog.
start
xdotool key --clearmodifiers alt+l
dialog=$(timeout 10 bash -c "$(declare -f window); window '^Ruva Search$'") || fail "the search dialog did not open"
[[ -n $dialog ]] || fail "the search dialog did not open"
sleep 0.3
xdotool type --delay 40 'QX7-HIDDEN'
xdotool key --clearmodifiers alt+i
sleep 0.2
xdotool key --clearmodifiers Return
sleep 0.5
xdotool key --clearmodifiers Return
for _ in $(seq 1 50); do
    [[ -z $(xdotool search --onlyvisible --name '^Ruva Search$' 2>/dev/null) ]] && break
    sleep 0.1
done
[[ -z $(xdotool search --onlyvisible --name '^Ruva Search$' 2>/dev/null) ]] || fail "the search dialog did not close after Enter on the match"
stop
[[ $(shown) == "Wifi at home" ]] || fail "after View the main window showed '$(shown)', expected 'Wifi at home'"
for f in *; do [[ $f != 't$m$p$.tmp' ]] || fail "a temporary copy of a text was left behind"; done
echo "OK: quick find showed 'Zebra crossing'; the text search found and showed 'Wifi at home'"
