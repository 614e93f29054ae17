# Helpers for end-to-end scripts that drive the real program's main window (sourced).

# Skips the test (status 77) unless every tool named is installed and an X display is there; the
# program itself then runs on that display, whatever the tests around it use.
need_desktop() {
    local t
    for t in "$@"; do
        command -v "$t" >/dev/null || { echo "SKIP: $t is not installed"; exit 77; }
    done
    [[ -n ${DISPLAY:-} ]] || { echo "SKIP: no X display (run under with-desktop --wm)"; exit 77; }
    export QT_QPA_PLATFORM=xcb
}

# A scratch directory $work with a home and a settings folder of its own ($ini is the settings
# file) and data/ for the table, removed at exit after the program started as $pid is stopped.
scratch_home() {
    work=$(mktemp -d)
    pid=
    trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
    export HOME=$work/home XDG_CONFIG_HOME=$work/config
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$work/data"
    ini=$XDG_CONFIG_HOME/ruva.ini
}

fail() { echo "FAIL: $*"; exit 1; }

# The main window's id, once it is visible.
window() { xdotool search --sync --onlyvisible --name '^Ruva 3\.0$' | head -1; }

# Waits up to 20 s for the main window; prints its id.
wait_for_window() {
    timeout 20 bash -c "$(declare -f window); window"
}

# The window manager's close command (Alt+F4 in openbox), repeated while the window has not yet
# taken the focus; the program gets 10 s in all to end. Returns the program's exit status.
close_and_wait() {
    local id=$1 pid=$2
    for _ in 1 2 3 4 5; do
        xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id" 2>/dev/null
        xdotool key --clearmodifiers alt+F4
        for _ in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || break 2; sleep 0.1; done
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        echo "FAIL: the program did not end after the close command"
        exit 1
    fi
    wait "$pid"
}
