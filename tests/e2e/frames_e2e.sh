#!/usr/bin/env bash
# The frames the window manager gives the program's windows, opened from the keyboard in the
# real program: the fixed-size windows (search, sound and picture dialogs, help, About, a
# message box) ask for caption and close only and can be neither maximized nor resized (no
# resize handle; a double click on the caption or a click on the maximise box does nothing);
# every window carries the program's icon; the search dialog stands centred on the screen, by
# its frame, at every opening. Run under with-desktop --wm.
#   frames_e2e.sh RUVA_EXE [SHOT_DIR]
set -uo pipefail
exe=$1
shots=${2:-}
source "$(dirname "$0")/window.sh"
need_desktop xdotool xwininfo xprop

scratch_home
cd "$work/data"
[[ -n $shots ]] && mkdir -p "$shots"
shot() { [[ -n $shots ]] && import -window root "$shots/$1.png"; }

find_window() { xdotool search --sync --onlyvisible --name "$1" | head -1; }
wait_window() {
    local w
    w=$(timeout 10 bash -c "$(declare -f find_window); find_window '$1'") || return 1
    [[ -n $w ]] && echo "$w"
}
gone() {
    for _ in $(seq 1 50); do
        [[ -z $(xdotool search --onlyvisible --name "$1" 2>/dev/null) ]] && return 0
        sleep 0.1
    done
    return 1
}
keys() { xdotool key --clearmodifiers --delay 80 "$@"; sleep 0.4; }
frame() {
    local parent
    parent=$(xwininfo -id "$1" -tree | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    xwininfo -id "$parent" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x "," y "," w "," h}'
}
has_icon() {
    local out
    out=$(xprop -id "$1" _NET_WM_ICON 2>/dev/null)
    [[ $out =~ Icon\ \([0-9]+\ x\ [0-9]+\) ]]
}
# The frame's left, right, top and bottom widths.
extents() { xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' '; }
maximized() { [[ $(xprop -id "$1" _NET_WM_STATE) == *_NET_WM_STATE_MAXIMIZED* ]]; }
# Where a user clicks: the caption's middle, and the maximise box (in Openbox's default title
# layout the second box from the right; its place is checked on the main window first).
caption_at() {
    local f top
    f=$(frame "$1"); top=$(extents "$1" | cut -d, -f3)
    IFS=, read -r fx fy fw _ <<<"$f"
    echo "$((fx + fw / 2)) $((fy + top / 2))"
}
max_box_at() {
    local f top
    f=$(frame "$1"); top=$(extents "$1" | cut -d, -f3)
    IFS=, read -r fx fy fw _ <<<"$f"
    echo "$((fx + fw - 27)) $((fy + top / 2))"
}
click_at() { xdotool mousemove --sync "$1" "$2" click --repeat "${3:-1}" --delay 120 1; sleep 0.5; }
# A window of fixed size asks for caption and close only; the window manager lets it be neither
# maximized nor resized: no resize handle or grips on its frame, a double click on its caption
# and a click on the maximise box leave it as it was. (Openbox gives every framed dialog a
# minimise box whatever the window asks, and then keeps the maximise box beside it in its place,
# drawn disabled; so those two stay drawn, and only what they do is checked.)
fixed_frame() {
    local w=$1 name=$2 actions hints before l b
    actions=$(xprop -id "$w" _NET_WM_ALLOWED_ACTIONS)
    hints=$(xprop -id "$w" _MOTIF_WM_HINTS | sed -n 's/.*= *//p')
    # flags, functions (close, move, resize of the frame only), decorations (no minimise or
    # maximise box)
    IFS=', ' read -r _ functions decorations _ <<<"$hints"
    (( (functions & 0x18) == 0 && (decorations & 0x60) == 0 )) || fail "$name asks for minimise or maximise: $hints"
    for a in MAXIMIZE_HORZ MAXIMIZE_VERT RESIZE; do
        [[ $actions == *"_NET_WM_ACTION_$a"* ]] && fail "$name offers $a: $actions"
    done
    [[ $actions == *_NET_WM_ACTION_CLOSE* ]] || fail "$name offers no close: $actions"
    IFS=, read -r l _ _ b <<<"$(extents "$w")"
    (( b == l )) || fail "$name has a resize handle: frame extents $(extents "$w")"
    before=$(frame "$w")
    click_at $(caption_at "$w") 2
    click_at $(max_box_at "$w")
    maximized "$w" && fail "$name was maximized"
    [[ $(frame "$w") == "$before" ]] || fail "$name moved or changed size from $before to $(frame "$w")"
    has_icon "$w" || fail "$name has no icon"
}

"$exe" &
pid=$!
main=$(wait_window '^Ruva 3\.0$') || fail "no main window appeared"
sleep 0.7
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
has_icon "$main" || fail "the main window has no icon"
# The main window, which may be resized, shows what the checks of the fixed windows look for:
# a resize handle, and a maximise box where they click.
IFS=, read -r l _ _ b <<<"$(extents "$main")"
(( b > l )) || fail "the main window has no resize handle: frame extents $(extents "$main")"
click_at $(max_box_at "$main")
maximized "$main" || fail "no maximise box where the checks click on the main window"
click_at $(max_box_at "$main")
maximized "$main" && fail "the main window stayed maximized"
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
read -r sw sh < <(xwininfo -root | awk '/^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print w, h}')

# The search dialog, twice: the same place both times, its frame centred on the screen.
places=()
for run in 1 2; do
    keys alt+l
    w=$(wait_window '^Ruva Search$') || fail "the search dialog did not open ($run)"
    sleep 0.5
    [[ $run == 1 ]] && { fixed_frame "$w" "the search dialog"; shot search; }
    places+=("$(frame "$w")")
    keys Escape
    gone '^Ruva Search$' || fail "Esc did not close the search dialog"
done
[[ ${places[0]} == "${places[1]}" ]] || fail "the search dialog opened at ${places[0]}, then at ${places[1]}"
IFS=, read -r x y w h <<<"${places[0]}"
(( ${x#-} >= 0 && (2 * x + w - sw) * (2 * x + w - sw) <= 4 && (2 * y + h - sh) * (2 * y + h - sh) <= 4 )) ||
    fail "the search dialog's frame ${places[0]} is not centred on the ${sw}x$sh screen"

# The other fixed-size windows, each from its menu item's keys, closed by Esc.
for item in "alt+m d|^Ruva - Sound$|the sound dialog" "alt+m e|^Ruva - Picture$|the picture dialog" \
            "alt+h h|^How to Use Ruva$|the help window" "alt+h a|^About Ruva$|the About box"; do
    IFS='|' read -r how name what <<<"$item"
    keys $how
    w=$(wait_window "$name") || fail "$what did not open with $how"
    sleep 0.4
    fixed_frame "$w" "$what"
    shot "${what// /-}"
    keys Escape
    gone "$name" || fail "Esc did not close $what"
done

# A message box: Delete asks first; Esc answers Cancel.
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
keys alt+d
w=$(wait_window '^Ruva$') || fail "Delete asked nothing"
sleep 0.4
fixed_frame "$w" "the Delete question"
shot question
keys Escape
gone '^Ruva$' || fail "Esc did not close the Delete question"

xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
keys alt+x
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after Exit"
wait "$pid"
status=$?
pid=
[[ $status -eq 1 ]] || fail "exit status $status, expected 1"
echo "OK: fixed frames with caption and close only, icons everywhere, the search dialog centred alike twice"
