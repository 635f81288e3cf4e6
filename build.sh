#!/bin/sh
# ./build.sh run   installs what is missing, builds and starts the application
# ./build.sh test  installs what is missing, builds everything in Release with warnings as
#                  errors and with sanitizers, and runs every test on both builds
set -eu
cd "$(dirname "$0")"

PACKAGES="qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev xvfb xauth
libasound2-dev ninja-build cmake g++ libgtest-dev libgmock-dev libbenchmark-dev
fonts-dejavu-core clang-format desktop-file-utils shared-mime-info xdg-utils
libfile-mimeinfo-perl libglib2.0-bin openbox x11-utils tar python3 gdb"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

jobs=$(nproc 2>/dev/null || echo 2)

mode="${1:-}"
[ $# -gt 0 ] && shift

case "$mode" in
run)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build/release --target KDAssistant
    exec build/release/app/KDAssistant "$@"
    ;;
test)
    # The sources follow .clang-format.
    tools/check-format.sh
    # Everything once in Release with warnings as errors: some warnings only
    # an optimising build shows.
    cmake -S . -B build/release-check -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKDA_BUILD_TESTS=ON -DKDA_BUILD_BENCH=ON -DKDA_WERROR=ON
    cmake --build build/release-check
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DKDA_BUILD_TESTS=ON -DKDA_BUILD_BENCH=ON -DKDA_SANITIZE=ON -DKDA_WERROR=ON
    cmake --build build/test
    # The suite runs on both builds: a test that leans on how fast the
    # program runs can pass under the sanitizers and fail optimised. Both
    # run even when the first fails, so one run shows every failure.
    # -noreset: by default the X server resets whenever its last client
    # leaves, and a test connecting during that moment cannot start.
    status=0
    for tree in build/release-check build/test; do
        echo "== Tests on $tree"
        xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" \
            ctest --test-dir "$tree" --output-on-failure -j "$jobs" || status=1
    done
    exit $status
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
