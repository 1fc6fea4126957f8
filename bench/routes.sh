#!/usr/bin/env bash
# Every route of the demo title played by velatool routes, beside one plain headless play-through
# of one route (the same clicks a player makes: the title's first item, the names, every page, the
# first item of each choice), in the same run: routes a second and the time of all the routes
# against the time of one.
#
#   bench/routes.sh [BUILD_DIR] [JOBS]
set -euo pipefail
BUILD=${1:-build}
JOBS=${2:-$(nproc)}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
{
    echo "0 choose 1"
    echo "0 wait-text-input"
    echo "0 key RETURN"
    echo "0 wait-text-input"
    echo "0 key RETURN"
    for _ in $(seq 1 8); do echo "0 advance"; done
    echo "0 advance"; echo "0 advance"; echo "0 advance"; echo "0 advance"
    echo "0 choose 1"
    for _ in $(seq 1 4); do echo "0 advance"; done
    echo "0 choose 1"
    for _ in $(seq 1 3); do echo "0 advance"; done
} >"$WORK/one.txt"
now() { date +%s.%N; }
start=$(now)
VELA_CONFIG_HOME="$WORK/c" VELA_DATA_HOME="$WORK/d" VELA_RUNTIME_DIR="$WORK/r" \
    "$BUILD/vela" "$BUILD/games/demo" --headless --frames 4000 --seed 1 --input "$WORK/one.txt" \
    --dump-state "$WORK/one.json" >/dev/null 2>&1
one=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
start=$(now)
"$BUILD/velatool" routes --jobs "$JOBS" "$BUILD/games/demo" >"$WORK/routes.txt" || true
out=$(head -1 "$WORK/routes.txt")
all=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
routes=$(echo "$out" | sed -n 's/.* \([0-9]*\) routes,.*/\1/p')
printf 'one route played headless (4000 frames at most): %.2f s\n' "$one"
awk -v r="$routes" -v j="$JOBS" -v a="$all" -v o="$one" 'BEGIN {
    printf "every route (%s, --jobs %s): %.2f s = %.1f routes a second = %.2f x one play-through\n", r, j, a, r / a, a / o }'
echo "$out"
