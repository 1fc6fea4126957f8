#!/usr/bin/env bash
# The worst frames of the whole demo title played headless from the title to its end (the park
# branch, the clicks of the end-to-end test), beside the limit of one 60 Hz frame (16.7 ms).
#
#   bench/headless_frames.sh [BUILD_DIR] [RUNS]
set -euo pipefail
BUILD=${1:-build}
RUNS=${2:-3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The name entry at the start of a game holds the story for 40 frames (Enter keeps each offered
# name), so every click after it comes 40 frames later.
NAMES=40
{
    echo "65 move 640 313"
    echo "70 click left"
    echo "90 key RETURN"
    echo "$((70 + NAMES)) key RETURN"
    for ((f = 110 + NAMES; f < 2200 + NAMES; f += 40)); do
        if ((f < 1200 + NAMES)); then echo "$((f - 2)) move 640 197"; else echo "$((f - 2)) move 265 570"; fi
        echo "$f click left"
    done
} >"$WORK/input.txt"
for ((i = 1; i <= RUNS; i++)); do
    VELA_CONFIG_HOME="$WORK/config" VELA_RUNTIME_DIR="$WORK/run" \
        "$BUILD/vela" "$BUILD/games/demo" --headless --frames $((2200 + NAMES)) --seed 1 \
        --input "$WORK/input.txt" --frame-stats 2>&1 | grep 'frames, average' |
        awk '{ for (i = 1; i <= NF; i++) if ($i == "first") { w = $(i + 1); f = $(i + 4) }
               sub(/\)?,?$/, "", f)
               printf "run %d: %s; worst after the first frame %.1f ms (frame %s) = %.2f x 16.7 ms\n",
                      '"$i"', $0, w, f, w / 16.7 }'
done
