#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
# While the Windows program runs under Wine, the Linux program's guard must
# refuse to start: Wine's windows are X11 windows with the same title.
#   linux-guard-test.sh <wine-run> <program.exe> <Linux program>
# Exit 77 (skipped) when the Linux program has not been built.
set -euo pipefail
wine_run=$1
windows_program=$2
linux_program=$3
running_title='[_ Corvane 2000 _| '
wine_prefix=$(sed -n "s/^prefix='\(.*\)'\$/\1/p" "$wine_run")

if [ ! -x "$linux_program" ]; then
    echo "skipped: the Linux program $linux_program is not built (build/ of ./dev test)"
    exit 77
fi
if [ -z "${DISPLAY:-}" ]; then
    echo "skipped: no X server (./dev test starts one)"
    exit 77
fi

# The children's standard error, one file each, kept after the test as the
# C++ tests keep theirs (tests/support/ChildProcess.h).
kept="$(dirname "$wine_run")/Testing/child-stderr/CrossCheck.LinuxGuardRefusesWhileTheWindowsProgramRuns"
rm -rf "$kept"
mkdir -p "$kept"

# Ends the test as failed, with what each child did: whether it still runs
# or its exit status, and the last lines of its standard error.
fail() {
    echo "FAIL: $*" >&2
    local name status
    for name in windows linux; do
        [ -n "${child_pid[$name]:-}" ] || continue
        if kill -0 "${child_pid[$name]}" 2>/dev/null; then
            status="still runs"
        else
            status=0
            wait "${child_pid[$name]}" || status=$?
            status="exited with status $status"
        fi
        echo "the $name program (pid ${child_pid[$name]}) $status; the last lines of its standard error ($kept/$name.stderr):" >&2
        if [ -s "$kept/$name.stderr" ]; then
            tail -n 25 "$kept/$name.stderr" | sed 's/^/    /' >&2
        else
            echo "    (empty)" >&2
        fi
    done
    # Wine opens its windows on the X server of the environment it started
    # with: say whether this test's server answers, and which Wine
    # processes of the prefix started with another server or X authority.
    local answer process environment ours
    if answer=$(xdpyinfo 2>&1 >/dev/null); then
        echo "the X server $DISPLAY answers" >&2
    else
        echo "the X server $DISPLAY does not answer: ${answer%%$'\n'*}" >&2
    fi
    ours=$(x_settings "$(tr '\0' '\n' </proc/$$/environ)")
    for process in /proc/[0-9]*; do
        environment=$(tr '\0' '\n' 2>/dev/null <"$process/environ") || continue
        grep -qxF "WINEPREFIX=$wine_prefix" <<<"$environment" || continue
        if [ "$(x_settings "$environment")" != "$ours" ]; then
            echo "Wine process ${process#/proc/} ($(tr '\0' ' ' 2>/dev/null <"$process/cmdline")) started with" \
                "$(x_settings "$environment")" >&2
        fi
    done
    exit 1
}

# x_settings <environment, a variable a line>: its DISPLAY and XAUTHORITY.
x_settings() {
    grep -E '^(DISPLAY|XAUTHORITY)=' <<<"$1" | sort | tr '\n' ' ' || true
}

# wait_for <what> <command...>: polls the command for at most 30 seconds.
wait_for() {
    local what="$1" start=$SECONDS
    until "${@:2}" >/dev/null 2>&1; do
        if [ $((SECONDS - start)) -ge 30 ]; then
            fail "waited $((SECONDS - start)) s (deadline 30 s) for $what, in vain"
        fi
        sleep 0.1
    done
}

scratch=$(mktemp -d)
declare -A child_pid
cleanup() {
    for pid in "${child_pid[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

# Wine's errors, kept with its standard error (wine-run mutes them otherwise).
WINEDEBUG=fixme-all "$wine_run" "$windows_program" >/dev/null 2>"$kept/windows.stderr" &
child_pid[windows]=$!
windows_window_is_up() {
    xwininfo -root -tree | grep -qF "\"$running_title\": (\"corvane-dutch-patch.exe\""
}
wait_for "the Windows program's window titled \"$running_title\"" windows_window_is_up
echo "the Windows program's window is on the X server"

mkdir -m 700 "$scratch/runtime"
XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=xcb "$linux_program" >/dev/null \
    2>"$kept/linux.stderr" &
linux_pid=$!
child_pid[linux]=$linux_pid
# The refusal: a window of the Linux program titled as designed, and none
# titled as a running one.
refusal_of_linux_program() {
    xdotool search --all --pid "$linux_pid" --onlyvisible --name '^\[_ Corvane 2000 _\|$' |
        head -n 1 | grep .
}
wait_for "a visible refusal of the Linux program (pid $linux_pid)" refusal_of_linux_program
refusal=$(refusal_of_linux_program)
if xdotool search --all --pid "$linux_pid" --name '^\[_ Corvane 2000 _\| $' | grep -q .; then
    fail "the Linux program shows its window while the Windows program runs"
fi
echo "the Linux program shows its refusal"

# OK, by keyboard, on the refusal.
xdotool windowfocus --sync "$refusal"
xdotool key Return
linux_has_ended() { ! kill -0 "$linux_pid"; }
wait_for "the Linux program to end after its refusal was answered" linux_has_ended
status=0
wait "$linux_pid" || status=$?
unset 'child_pid[linux]'
if [ "$status" -ne 1 ]; then
    fail "the refused Linux program ended with status $status, not 1"
fi
windows_window_is_up || fail "the Windows program's window went away"
echo "the Linux program was refused (exit status 1) and the Windows program runs on"
