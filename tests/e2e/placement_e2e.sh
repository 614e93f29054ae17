#!/usr/bin/env bash
# Window placement across starts in a row, under a real window manager: a normal window's
# bounds come back unchanged; maximized (by the window manager) at exit, the normal bounds and
# the state are stored and every following start opens maximized, restoring to those bounds;
# a start minimized restores to them too; bounds off every screen are brought onto it.
# Run under with-desktop --wm (openbox: a double click on the caption maximizes and restores).
#   placement_e2e.sh RUVA_EXE [SHOT_DIR]
set -uo pipefail
exe=$1
shots=${2:-}
source "$(dirname "$0")/window.sh"
need_desktop xdotool xwininfo xprop

scratch_home
cd "$work/data"
fail() { echo "FAIL: $*"; [[ -f $ini ]] && { echo "ruva.ini:"; cat "$ini"; }; exit 1; }
[[ -n $shots ]] && mkdir -p "$shots"
shot() { [[ -n $shots ]] && import -window root "$shots/$1.png"; }

# A minimized window is not visible: "any" finds it all the same.
window() {
    if [[ ${1:-} == any ]]; then
        xdotool search --sync --name '^Ruva 3\.0$' | head -1
    else
        xdotool search --sync --onlyvisible --name '^Ruva 3\.0$' | head -1
    fi
}
start() {
    "$exe" &
    pid=$!
    id=$(timeout 20 bash -c "$(declare -f window); window ${1:-}") || fail "no main window appeared"
    [[ -n $id ]] || fail "no main window appeared"
    sleep 1  # the window manager has placed it and the state is applied
}
focus() { xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"; sleep 0.2; }
exit_program() {
    focus
    xdotool key --clearmodifiers alt+x
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { kill "$pid"; pid=; fail "the program did not end after Exit"; }
    wait "$pid"
    local status=$?
    pid=
    [[ $status -eq 1 ]] || fail "exit status $status after Exit, expected 1"
}
# The outer frame's place and size on the screen: left,top,width,height.
frame() {
    local parent
    parent=$(xwininfo -id "$id" -tree | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    xwininfo -id "$parent" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x "," y "," w "," h}'
}
maximized() {
    local s
    s=$(xprop -id "$id" _NET_WM_STATE)
    [[ $s == *_NET_WM_STATE_MAXIMIZED_VERT* && $s == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}
iconic() {
    local s
    s=$(xprop -id "$id" WM_STATE)
    [[ $s == *Iconic* ]]
}
# A double click on the caption, which openbox takes as maximize or restore.
toggle_maximize() {
    local f x y
    f=$(frame)
    IFS=, read -r x y _ _ <<<"$f"
    xdotool mousemove --sync $((x + 120)) $((y + 8)) click --repeat 2 --delay 80 1
    sleep 1
}
stored() {
    local k out=
    for k in Left Top Width Height; do out+=$(sed -n "s/^$k=//p" "$ini" | tr -d '\r'),; done
    echo "${out%,}"
}
stored_state() { sed -n 's/^WinState=//p' "$ini" | tr -d '\r'; }
settings() { printf '[Ruva]\nLeft=%s\nTop=%s\nWidth=%s\nHeight=%s\nWinState=%s\n' "$@" >"$ini"; }

# A normal window, three starts in a row: the bounds come back exactly, and exit writes them.
settings 100 80 640 480 0
for run in 1 2 3; do
    start
    [[ $(frame) == "100,80,640,480" ]] || fail "start $run: the window stands at $(frame), stored 100,80,640,480"
    exit_program
    [[ $(stored) == "100,80,640,480" && $(stored_state) == 0 ]] || fail "start $run wrote $(stored) state $(stored_state)"
done

# Maximized by the window manager at exit: the state and the normal bounds are stored.
start
toggle_maximize
maximized || fail "the caption's double click did not maximize the window"
shot maximized
exit_program
[[ $(stored_state) == 2 ]] || fail "maximized at exit, WinState=$(stored_state) stored"
[[ $(stored) == "100,80,640,480" ]] || fail "maximized at exit, the bounds $(stored) were stored instead of the normal ones"

# Stored maximized: every start opens maximized, and each exit keeps the state and the bounds.
for run in 1 2 3 4 5; do
    start
    maximized || fail "start $run with WinState=2 opened normal at $(frame)"
    exit_program
    [[ $(stored_state) == 2 && $(stored) == "100,80,640,480" ]] || fail "start $run maximized wrote $(stored) state $(stored_state)"
done
# Restored, it takes the stored bounds; a normal exit then stores them with state 0.
start
maximized || fail "the last maximized start opened normal"
toggle_maximize
maximized && fail "the caption's double click did not restore the window"
[[ $(frame) == "100,80,640,480" ]] || fail "restored, the window stands at $(frame), not at the stored 100,80,640,480"
exit_program
[[ $(stored_state) == 0 && $(stored) == "100,80,640,480" ]] || fail "after the restore, exit wrote $(stored) state $(stored_state)"

# Stored minimized: the window opens minimized; brought back, it has the stored bounds.
settings 120 90 600 450 1
start any
iconic || fail "a start with WinState=1 did not open minimized"
xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowmap --sync "$id"
sleep 1
iconic && fail "the minimized window did not come back"
[[ $(frame) == "120,90,600,450" ]] || fail "brought back from minimized, the window stands at $(frame)"
exit_program
[[ $(stored_state) == 0 && $(stored) == "120,90,600,450" ]] || fail "after minimized, exit wrote $(stored) state $(stored_state)"

# Bounds off every screen: shrunk to fit and moved onto the screen; exit writes what it showed.
read -r sw sh < <(xwininfo -root | awk '/^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print w, h}')
for bad in "100 80 99999 480" "5000 3000 640 480" "-4000 80 640 99999"; do
    settings $bad 0
    start
    IFS=, read -r x y w h <<<"$(frame)"
    shot "offscreen-${bad// /_}"
    (( x >= 0 && y >= 0 && x + w <= sw && y + h <= sh )) || fail "stored '$bad' put the window at $x,$y ${w}x$h on a ${sw}x$sh screen"
    exit_program
    [[ $(stored) == "$x,$y,$w,$h" ]] || fail "stored '$bad': shown at $x,$y,$w,$h but $(stored) written"
done
echo "OK: normal bounds kept over 3 starts, maximized kept over 5 starts with the normal bounds, minimized and off-screen starts right"
