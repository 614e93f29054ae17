#!/usr/bin/env bash
# The screenshot of the main window in the README: the real program on a small table, the entry
# about the home network shown, the window with its frame as the window manager draws it.
# Run under with-desktop --wm.
#   screenshot_e2e.sh RUVA_EXE RUVA_GENERATE_EXE OUT.png (ruva-generate makes the sample table)
# Refresh doc/main-window.png by copying OUT.png over it.
set -uo pipefail
exe=$1 generate=$2 out=$3
source "$(dirname "$0")/window.sh"
need_desktop xdotool import identify

scratch_home
cd "$work/data"
"$generate" "$PWD" --sample >"$work/generate.log" 2>&1 ||
    { cat "$work/generate.log"; fail "the sample table could not be made"; }
printf '[Ruva]\nDescription=Wifi at home\nLeft=40\nTop=40\n' >"$XDG_CONFIG_HOME/ruva.ini"

"$exe" &
pid=$!
id=$(wait_for_window) && [[ -n $id ]] || fail "no main window appeared"
sleep 1
mkdir -p "$(dirname "$out")"
import -frame -window "$id" "$out" || fail "import could not take the screenshot"
close_and_wait "$id" "$pid"
pid=
size=$(identify -format '%wx%h' "$out") || fail "the screenshot is not an image"
echo "OK: $out ($size)"
