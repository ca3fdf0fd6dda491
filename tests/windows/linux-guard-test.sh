#!/usr/bin/env bash
# While the Windows program runs under Wine, the Linux program's guard must
# refuse to start: Wine's windows are X11 windows with the same title.
#   linux-guard-test.sh <wine-run> <program.exe> <Linux program>
# Exit 77 (skipped) when the Linux program has not been built.
set -euo pipefail
wine_run=$1
windows_program=$2
linux_program=$3
running_title='[_ Corvane 2000 _| '

if [ ! -x "$linux_program" ]; then
    echo "skipped: the Linux program $linux_program is not built (build/ of ./dev test)"
    exit 77
fi
if [ -z "${DISPLAY:-}" ]; then
    echo "skipped: no X server (./dev test starts one)"
    exit 77
fi

# Polls a condition for at most 30 seconds.
wait_for() {
    local deadline=$((SECONDS + 30))
    until "$@" >/dev/null 2>&1; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "gave up waiting for: $*" >&2
            return 1
        fi
        sleep 0.1
    done
}

scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

"$wine_run" "$windows_program" >/dev/null 2>&1 &
pids+=($!)
windows_window_is_up() {
    xwininfo -root -tree | grep -qF "\"$running_title\": (\"corvane-dutch-patch.exe\""
}
wait_for windows_window_is_up
echo "the Windows program's window is on the X server"

mkdir -m 700 "$scratch/runtime"
XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=xcb "$linux_program" >/dev/null 2>&1 &
linux_pid=$!
pids+=("$linux_pid")
# The refusal: a window of the Linux program titled as designed, and none
# titled as a running one.
refusal_of_linux_program() {
    xdotool search --all --pid "$linux_pid" --onlyvisible --name '^\[_ Corvane 2000 _\|$' |
        head -n 1 | grep .
}
wait_for refusal_of_linux_program
refusal=$(refusal_of_linux_program)
if xdotool search --all --pid "$linux_pid" --name '^\[_ Corvane 2000 _\| $' | grep -q .; then
    echo "FAIL: the Linux program shows its window while the Windows program runs" >&2
    exit 1
fi
echo "the Linux program shows its refusal"

# OK, by keyboard, on the refusal.
xdotool windowfocus --sync "$refusal"
xdotool key Return
deadline=$((SECONDS + 30))
while kill -0 "$linux_pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
        echo "FAIL: the Linux program did not end after its refusal" >&2
        exit 1
    fi
    sleep 0.1
done
status=0
wait "$linux_pid" || status=$?
if [ "$status" -ne 1 ]; then
    echo "FAIL: the refused Linux program ended with status $status, not 1" >&2
    exit 1
fi
windows_window_is_up || {
    echo "FAIL: the Windows program's window went away" >&2
    exit 1
}
echo "the Linux program was refused (exit status 1) and the Windows program runs on"
