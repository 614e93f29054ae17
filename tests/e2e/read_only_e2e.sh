#!/usr/bin/env bash
# A table the user may only read, in the real program run as an ordinary user (root may write
# anything): files that may only be read, and then a directory that may only be read as well.
# Each start says so once, in a message box, before the main window; the entries show and quick
# find reaches them; Exit asks nothing more, ends with status 1 and leaves every file of the
# table byte for byte as it was. Run as root (to become the user "nobody") under with-desktop --wm.
#   read_only_e2e.sh RUVA_EXE RUVA_GENERATE_EXE [SHOT_DIR]
set -uo pipefail
exe=$1
generate=$2
shots=${3:-}
source "$(dirname "$0")/window.sh"
need_desktop xdotool xwininfo setpriv
[[ $(id -u) -eq 0 ]] || { echo "SKIP: becoming another user needs root"; exit 77; }
user=nobody
uid=$(id -u "$user" 2>/dev/null) || { echo "SKIP: there is no user $user"; exit 77; }
gid=$(id -g "$user")
setpriv --reuid="$uid" --regid="$gid" --clear-groups test -x "$exe" ||
    { echo "SKIP: the user $user may not run $exe (a directory above it is closed to others)"; exit 77; }

work=$(mktemp -d)
chmod 755 "$work"
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
[[ -n $shots ]] && mkdir -p "$shots"
shot() { [[ -n $shots ]] && import -window root "$shots/$1.png"; }
mkdir -p "$work/home" "$work/config" "$work/run" "$work/data"
chown "$uid:$gid" "$work/home" "$work/config" "$work/run"
chmod 700 "$work/run"
"$generate" "$work/data" --sample >"$work/generate.log" 2>&1 ||
    { cat "$work/generate.log"; fail "the sample table could not be made"; }
chown -R "$uid:$gid" "$work/data"
# The program's message loop must find the sample's entry shown last.
printf '[Ruva]\nDescription=Mail server\n' >"$work/config/ruva.ini"
chown "$uid:$gid" "$work/config/ruva.ini"

visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
wait_for() {
    local w
    for _ in $(seq 1 100); do
        w=$(visible "$1")
        [[ -n $w ]] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}
sums() { (cd "$work/data" && md5sum ruva_db.*); }

run_case() {
    local name=$1 before box main status
    before=$(sums)
    (cd "$work/data" && exec setpriv --reuid="$uid" --regid="$gid" --clear-groups \
        env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" "$exe") \
        >"$work/$name.log" 2>&1 &
    pid=$!
    box=$(wait_for '^Ruva$') || { shot "$name-none"; fail "$name: no message box said that the table may only be read"; }
    [[ -z $(visible '^Ruva 3\.0$') ]] || fail "$name: the main window came before the message"
    shot "$name-message"
    xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
    xdotool key --clearmodifiers Return
    main=$(wait_for '^Ruva 3\.0$') || fail "$name: no main window after the message"
    sleep 0.7
    [[ -z $(visible '^Ruva$') ]] || fail "$name: a second message box"
    xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
    xdotool key --clearmodifiers alt+q
    xdotool type --delay 40 "Zeb"
    sleep 0.4
    shot "$name-window"
    xdotool key --clearmodifiers alt+x
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        shot "$name-at-exit"
        fail "$name: the program did not end after Exit"
    fi
    wait "$pid"
    status=$?
    pid=
    [[ $status -eq 1 ]] || fail "$name: exit status $status, expected 1 ($(cat "$work/$name.log"))"
    [[ $(sums) == "$before" ]] || fail "$name: the table's files changed"
    grep -q '^Description=Zebra crossing' "$work/config/ruva.ini" ||
        fail "$name: quick find did not reach 'Zebra crossing' (or the settings were not written)"
}

chmod 444 "$work/data"/ruva_db.*
run_case files
chmod 555 "$work/data"
run_case directory
chmod 755 "$work/data"
echo "OK: a table that may only be read is announced once, shown, searched, and left as it was"
