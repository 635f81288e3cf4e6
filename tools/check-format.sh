#!/bin/sh
# Checks C++ sources against .clang-format without changing them.
#   tools/check-format.sh                 every tracked .cpp and .h file
#   tools/check-format.sh FILE...         only those files
#   tools/check-format.sh --fix [FILE...] formats them in place instead
# Exits 1 and names the files that differ; `clang-format --dry-run FILE`
# shows where.
set -eu
cd "$(dirname "$0")/.."

CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
    echo "check-format: $CLANG_FORMAT is not installed (apt-get install clang-format)" >&2
    exit 2
fi

fix=0
if [ "${1:-}" = "--fix" ]; then
    fix=1
    shift
fi
if [ $# -eq 0 ]; then
    set -- $(git ls-files '*.cpp' '*.h')
fi

bad=0
for file in "$@"; do
    case "$file" in
    *.cpp | *.h) ;;
    *) continue ;;
    esac
    if [ "$fix" -eq 1 ]; then
        "$CLANG_FORMAT" -i --style=file "$file"
    elif ! "$CLANG_FORMAT" --dry-run -Werror --ferror-limit=3 --style=file "$file" 2>/dev/null; then
        echo "needs formatting: $file"
        bad=1
    fi
done
if [ "$bad" -ne 0 ]; then
    echo "check-format: run tools/check-format.sh --fix on the files above" >&2
fi
exit "$bad"
