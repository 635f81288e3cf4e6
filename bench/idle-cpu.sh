#!/bin/bash
# Idle CPU of the application beside bare Qt programs, measured side by side
# over the same wall interval: KDAssistantSim (the real program with two
# simulated consoles, its main window shown, no meter bridge) and two
# IdleBareWindow programs showing a window of the main window's size. "bare"
# has the timers the application runs on its GUI thread while idle (the
# 200 ms refresh and each console's 1 s card poll); "bare+tick" also wakes a
# thread of its own ten times a second, as the application's event queue
# thread does for its ticks. CPU time is the sum over every thread of the time
# on a CPU from /proc/PID/task/*/schedstat, sampled every second; "tick" is
# the application's event queue thread alone. Prints each run and the
# medians; the goal is an application/reference ratio of at most 1.2.
#
#   xvfb-run -a bench/idle-cpu.sh BUILD_DIR [SECONDS=30] [RUNS=5]
#
# APP and BARE name other programs to measure; SIZE is the window size for an
# application that does not print it.
set -eu
build=${1:?build directory}
seconds=${2:-30}
runs=${3:-5}
app=${APP:-$build/tests/app/shell/KDAssistantSim}
bare=${BARE:-$build/bench/IdleBareWindow}
work=$(mktemp -d)
appPid=
barePid=
tickPid=
trap 'for p in $appPid $barePid $tickPid; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

# One sample of the time on a CPU of every thread of the process, as lines
# "SAMPLE TID NANOSECONDS".
snapshot() {
    for t in /proc/"$1"/task/*; do
        printf '%s %s %s\n' "$2" "${t##*/}" "$(cut -d' ' -f1 "$t"/schedstat 2>/dev/null)"
    done
}

# The process's time on a CPU between its first and last samples: each
# thread's last value less its value in sample 0 (0 for a thread born later).
# A thread that ends counts up to its last sample: Qt's pool threads end after
# 30 s without work, and their time leaves the process's task list with them.
interval_ns() {
    awk '$3 != "" { if ($1 == 0) first[$2] = $3; last[$2] = $3 } END { for (t in last) s += last[t] - first[t]; printf "%d\n", s }' "$1"
}

# The time on a CPU of the process's thread of the given name.
thread_ns() {
    for t in /proc/"$1"/task/*; do
        [ "$(cat "$t"/comm 2>/dev/null)" = "$2" ] && cut -d' ' -f1 "$t"/schedstat
    done | awk '{ s += $1 } END { printf "%d\n", s }'
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

for run in $(seq "$runs"); do
    mkdir -p "$work/config$run"
    XDG_CONFIG_HOME="$work/config$run" "$app" --console model=1600 --console model=2400 \
        --quit-after $(((seconds + 30) * 1000)) >"$work/app$run.log" 2>&1 &
    appPid=$!
    for _ in $(seq 300); do
        grep -q '^window: main size=' "$work/app$run.log" && break
        # A program that does not report its size: SIZE gives it.
        [ -n "${SIZE:-}" ] && grep -q '^window: main visible=1' "$work/app$run.log" && break
        sleep 0.1
    done
    size=$(sed -n 's/^window: main size=//p' "$work/app$run.log" | tail -1)
    size=${size:-${SIZE:-}}
    if [ -z "$size" ]; then
        echo "run $run: the application did not show its main window" >&2
        cat "$work/app$run.log" >&2
        exit 1
    fi
    "$bare" --size "$size" --timer 200 --timer 1000 --timer 1000 &
    barePid=$!
    "$bare" --size "$size" --timer 200 --timer 1000 --timer 1000 --thread-timer 100 &
    tickPid=$!
    # All past their start-up before the interval begins.
    sleep 5
    : >"$work/app.cpu"
    : >"$work/bare.cpu"
    : >"$work/tick.cpu"
    q0=$(thread_ns "$appPid" "Event Queue Thr")
    for sample in $(seq 0 "$seconds"); do
        [ "$sample" -gt 0 ] && sleep 1
        snapshot "$appPid" "$sample" >>"$work/app.cpu"
        snapshot "$barePid" "$sample" >>"$work/bare.cpu"
        snapshot "$tickPid" "$sample" >>"$work/tick.cpu"
    done
    q1=$(thread_ns "$appPid" "Event Queue Thr")
    a=$(interval_ns "$work/app.cpu")
    b=$(interval_ns "$work/bare.cpu")
    t=$(interval_ns "$work/tick.cpu")
    kill "$tickPid" "$barePid" "$appPid" 2>/dev/null || true
    wait "$tickPid" "$barePid" "$appPid" 2>/dev/null || true
    appPid=
    barePid=
    tickPid=
    awk -v a="$a" -v q=$((q1 - q0)) -v b="$b" -v t="$t" -v s="$seconds" -v r="$run" \
        -v z="$size" -v l="$(cut -d' ' -f1-3 /proc/loadavg)" \
        'BEGIN { printf "run %d: window %s  app %.3f %% (tick %.3f %%)  bare %.3f %%  bare+tick %.3f %%  app/bare %.2f  app/bare+tick %.2f  load %s\n",
                 r, z, a / s / 1e7, q / s / 1e7, b / s / 1e7, t / s / 1e7, (b > 0 ? a / b : 0), (t > 0 ? a / t : 0), l }' |
        tee -a "$work/runs"
done
col() { awk -v f="$1" '{ print $f }' "$work/runs" | tr -d '()' | median; }
printf 'median: app %s %% (tick %s %%)  bare %s %%  bare+tick %s %%  app/bare %s  app/bare+tick %s  (%d runs of %d s)\n' \
    "$(col 6)" "$(col 9)" "$(col 12)" "$(col 15)" "$(col 18)" "$(col 20)" "$runs" "$seconds"
