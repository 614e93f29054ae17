#!/usr/bin/env bash
# Checks the end-to-end tests' desktop harness itself: statuses passed through, the timeout, a
# display that answers, a window manager, a sound server whose recording holds what was played,
# a print queue whose job holds the bytes sent, and no server left running afterwards.
# Usage: with_desktop_test.sh PATH/TO/with-desktop. Exit 77 (skipped) without Xvfb, or when a
# part could not run for want of its tools (after the other parts ran).
set -u
wd=$1
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
failures=0 skipped=()
check() {   # check WHAT COMMAND...: one line per check
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Statuses: COMMAND's own, 124 on timeout, 125 when the desktop cannot be set up.
bash "$wd" -- bash -c 'exit 3'
check "COMMAND's status comes back" test $? -eq 3
start=$SECONDS
bash "$wd" --timeout 1 -- sleep 30
rc=$?
check "a timeout stops COMMAND with 124 (got $rc)" test $rc -eq 124
check "the timeout does not wait for COMMAND" test $((SECONDS - start)) -lt 15
bash "$wd" --screen nonsense -- true 2>/dev/null
check "bad usage gives 125" test $? -eq 125

# The display answers; the private runtime dir is owner-only; the servers go away afterwards.
bash "$wd" -- bash -c 'xdpyinfo >/dev/null 2>&1 || exit 1
  [[ $(stat -c %a "$XDG_RUNTIME_DIR") == 700 ]] || exit 2
  pgrep -P $PPID -x Xvfb >"'"$work"'/xvfb.pid"'
check "COMMAND sees a display and a private runtime dir" test $? -eq 0
xvfb=$(cat "$work/xvfb.pid" 2>/dev/null)
check "the X server was found" test -n "$xvfb"
check "the X server is stopped afterwards" test ! -e "/proc/${xvfb:-0}"

if command -v openbox >/dev/null && command -v xprop >/dev/null; then
  bash "$wd" --wm -- bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
  check "--wm starts a window manager" test $? -eq 0
else
  skipped+=("--wm (openbox or xprop missing)")
fi

if command -v pulseaudio >/dev/null && command -v paplay >/dev/null && command -v sox >/dev/null; then
  sox -n -r 44100 -b 16 -c 1 "$work/tone.wav" synth 0.5 sine 440 vol 0.5
  bash "$wd" --record "$work/heard.wav" -- bash -c 'pactl info >/dev/null && paplay "$0"' "$work/tone.wav"
  check "--record: the played sound goes to the null sink" test $? -eq 0
  amp=$(sox "$work/heard.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
  check "--record: the recording holds the sound at its level (max ${amp:-none})" \
    awk -v a="${amp:-0}" 'BEGIN { exit !(a > 0.45 && a < 0.55) }'
else
  skipped+=("--sound (pulseaudio, paplay or sox missing)")
fi

if [[ -x /usr/sbin/cupsd ]] && command -v lp >/dev/null && ((EUID == 0)); then
  printf 'job bytes\n' >"$work/job.txt"
  bash "$wd" --printer --print-dir "$work/jobs" -- bash -c '
    [[ $PRINTER == TestPrinter ]] || exit 1
    lp -o raw "$0" >/dev/null || exit 2
    for i in $(seq 100); do [[ -e $WITH_DESKTOP_PRINT_DIR/job-1.prn ]] && exit 0; sleep 0.05; done
    exit 3' "$work/job.txt"
  check "--printer: a job lands in the print dir" test $? -eq 0
  check "--printer: the job holds the bytes sent" cmp -s "$work/job.txt" "$work/jobs/job-1.prn"
else
  skipped+=("--printer (cupsd or lp missing, or not root)")
fi

for s in "${skipped[@]}"; do echo "SKIP: $s"; done
((failures == 0)) || exit 1
((${#skipped[@]} == 0)) || exit 77   # what could run passed; the rest shows as skipped
