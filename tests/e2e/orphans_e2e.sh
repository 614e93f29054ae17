#!/usr/bin/env bash
# The real program in a real window, started where the table is missing but a memo and an index
# of its name are there: both are kept, byte for byte, under names that say so, a message box
# says so, and a new table is made beside them. Then a table name that is a link leading nowhere:
# nothing is created, moved or deleted. Run under with-desktop --wm.
#   orphans_e2e.sh RUVA_EXE RUVA_CHECK_EXE
set -uo pipefail
exe=$1
check=$2
source "$(dirname "$0")/window.sh"
need_desktop xdotool xwininfo

scratch_home

# Our own message boxes are captioned "Ruva"; the platform's error boxes and the main window
# "Ruva 3.0" (the main window is the big one).
boxes() { xdotool search --onlyvisible --name '^Ruva$' 2>/dev/null; }
main_window() {
    local id
    for id in $(xdotool search --onlyvisible --name '^Ruva 3\.0$' 2>/dev/null); do
        local w
        w=$(xwininfo -id "$id" | awk '/Width:/ {print $NF}')
        ((w > 450)) && { echo "$id"; return 0; }
    done
    return 1
}
error_boxes() {
    local id
    for id in $(xdotool search --onlyvisible --name '^Ruva 3\.0$' 2>/dev/null); do
        local w
        w=$(xwininfo -id "$id" | awk '/Width:/ {print $NF}')
        ((w <= 450)) && echo "$id"
    done
}
# Waits up to 20 s for one of our boxes and answers it with Return; prints how many it answered.
answer_boxes() {
    local answered=0 id
    for _ in $(seq 1 200); do
        id=$( (boxes; error_boxes) | head -1)
        if [[ -n $id ]]; then
            xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
            sleep 0.2
            xdotool key --clearmodifiers Return
            answered=$((answered + 1))
            sleep 0.5
            continue
        fi
        main_window >/dev/null && ((answered > 0 || $1 == 0)) && break
        sleep 0.1
    done
    echo "$answered"
}
close_and_wait() {
    local id
    id=$(main_window) || fail "no main window"
    for _ in 1 2 3 4 5; do
        xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id" 2>/dev/null
        xdotool key --clearmodifiers alt+F4
        for _ in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || break 2; sleep 0.1; done
    done
    kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "the program did not end after the close command"; }
    wait "$pid"
    local status=$?
    pid=
    [[ $status -eq 1 ]] || fail "exit status $status after the close box, expected 1"
}

# 1. A memo and an index without their table.
mkdir -p "$work/a"
cd "$work/a"
printf 'bank: PIN 4711\x1a\x1aserver: root / hunter2\x1a\x1a' >RUVA_DB.DBT
head -c 4096 /dev/urandom >RUVA_DB.MDX
cp RUVA_DB.DBT "$work/memo.copy"
cp RUVA_DB.MDX "$work/index.copy"
"$exe" &
pid=$!
n=$(answer_boxes 1)
[[ $n -eq 1 ]] || fail "expected one message box at start, answered $n"
memo=$(ls RUVA_DB-orphaned-*.DBT 2>/dev/null)
index=$(ls RUVA_DB-orphaned-*.MDX 2>/dev/null)
[[ -n $memo && -n $index ]] || fail "the memo and index were not kept: $(ls)"
[[ $memo =~ ^RUVA_DB-orphaned-[0-9]{8}-[0-9]{6}\.DBT$ ]] || fail "kept memo named $memo"
cmp -s "$memo" "$work/memo.copy" || fail "the kept memo differs from the memo that was there"
cmp -s "$index" "$work/index.copy" || fail "the kept index differs from the index that was there"
close_and_wait
for f in ruva_db.dbf ruva_db.dbt ruva_db.mdx; do [[ -f $f ]] || fail "$f was not created"; done
"$check" "$work/a" >"$work/check.txt" 2>&1 || { cat "$work/check.txt"; fail "ruva-check found a fault"; }
# The next start finds its table: no box, and the kept files stay as they are.
"$exe" &
pid=$!
n=$(answer_boxes 0)
[[ $n -eq 0 ]] || fail "a box appeared at the second start"
close_and_wait
cmp -s "$memo" "$work/memo.copy" || fail "the kept memo changed at the second start"

# 2. A table name that is a link leading nowhere (the drive it points to is not mounted).
mkdir -p "$work/b"
cd "$work/b"
ln -s /nonexistent-drive/RUVA_DB.DBF RUVA_DB.DBF
cp "$work/memo.copy" RUVA_DB.DBT
"$exe" &
pid=$!
n=$(answer_boxes 1)
((n >= 1)) || fail "no message box for a table that cannot be created"
close_and_wait
[[ -L RUVA_DB.DBF ]] || fail "the link was replaced"
cmp -s RUVA_DB.DBT "$work/memo.copy" || fail "the memo beside the link changed"
[[ $(ls | wc -l) -eq 2 ]] || fail "files appeared beside the link: $(ls)"
echo "OK: the memo and index were kept as $memo and $index; the dangling link changed nothing"
