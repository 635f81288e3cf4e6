#!/bin/bash
# Idle CPU of the application beside a bare Qt program, measured side by side
# over the same wall interval: KDAssistantSim (the real program with two
# simulated consoles, its main window shown, no meter bridge) and
# IdleBareWindow showing a window of the main window's size with the timers
# the application runs on its GUI thread while idle (the 200 ms refresh and
# each console's 1 s card poll). CPU time is the sum over every thread of the
# time on a CPU from /proc/PID/task/*/schedstat. Prints each run and the
# medians; the goal is an application/bare ratio of at most 1.2.
#
#   xvfb-run -a bench/idle-cpu.sh BUILD_DIR [SECONDS=30] [RUNS=5]
set -eu
build=${1:?build directory}
seconds=${2:-30}
runs=${3:-5}
app=${APP:-$build/tests/app/shell/KDAssistantSim}
bare=${BARE:-$build/bench/IdleBareWindow}
work=$(mktemp -d)
appPid=
barePid=
trap 'for p in $appPid $barePid; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

# Nanoseconds on a CPU of every thread of the process.
cpu_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'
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
        sleep 0.1
    done
    size=$(sed -n 's/^window: main size=//p' "$work/app$run.log" | tail -1)
    if [ -z "$size" ]; then
        echo "run $run: the application did not show its main window" >&2
        cat "$work/app$run.log" >&2
        exit 1
    fi
    "$bare" --size "$size" --timer 200 --timer 1000 --timer 1000 &
    barePid=$!
    # Both past their start-up before the interval begins.
    sleep 5
    a0=$(cpu_ns "$appPid")
    b0=$(cpu_ns "$barePid")
    sleep "$seconds"
    a1=$(cpu_ns "$appPid")
    b1=$(cpu_ns "$barePid")
    kill "$barePid" "$appPid" 2>/dev/null || true
    wait "$barePid" "$appPid" 2>/dev/null || true
    appPid=
    barePid=
    awk -v a=$((a1 - a0)) -v b=$((b1 - b0)) -v s="$seconds" -v r="$run" -v z="$size" -v l="$(cut -d' ' -f1-3 /proc/loadavg)" \
        'BEGIN { q = b > 0 ? a / b : 0; printf "run %d: window %s  app %.3f %%  bare %.3f %%  ratio %.2f  load %s\n", r, z, a / s / 1e7, b / s / 1e7, q, l }' |
        tee -a "$work/runs"
done
printf 'median: app %s %%  bare %s %%  ratio %s  (%d runs of %d s)\n' \
    "$(awk '{ print $6 }' "$work/runs" | median)" "$(awk '{ print $9 }' "$work/runs" | median)" \
    "$(awk '{ print $12 }' "$work/runs" | median)" "$runs" "$seconds"
