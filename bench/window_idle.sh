#!/usr/bin/env bash
# What the engine costs while it waits for the player, in a real window under Xvfb.
#
# Runs the demo title in its own Xvfb for a fixed time, once per scene and present path, and
# reports the process's CPU time (from /proc, after a warm-up) as CPU seconds per minute and as a
# share of one core, beside the goal of its scene (the idle title 0.5% of one core, the waiting
# page 1.5%), the display server's (Xvfb's) share of a core over the same time, what both
# together cost, and the main loop's passes per second and worst pass (from --frame-stats).
#
#   bench/window_idle.sh [BUILD_DIR] [SECONDS]
#
# Scenes: "title" (the title menu, untouched) and "page" (the first page of the second scene,
# the street with its music and the crowd behind it, started there with --start and waiting for
# its click; an input script does not drive a real window). Present paths: "software" (SDL's software renderer)
# and "opengl" (SDL's OpenGL renderer, which under Xvfb is Mesa's software rasteriser), chosen
# with SDL_RENDER_DRIVER. SCENES and PATHS in the environment narrow the runs, e.g.
# SCENES=title PATHS=software bench/window_idle.sh build 20.
set -euo pipefail

BUILD=${1:-build}
SECONDS_RUN=${2:-20}
WARMUP=${WARMUP:-4}
SCENES=${SCENES:-"title page"}
PATHS=${PATHS:-"software opengl"}
VELA="$BUILD/vela"
GAME="$BUILD/games/demo"
goal_percent() { [ "$1" = title ] && echo 0.5 || echo 1.5; }

[ -x "$VELA" ] || { echo "no engine at $VELA (build it first)" >&2; exit 1; }
[ -f "$GAME/_CONFIG.VLA" ] || { echo "no demo title at $GAME" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }

WORK=$(mktemp -d)
XVFB_PID=
cleanup() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# One Xvfb for every run.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 3>"$WORK/display" &
XVFB_PID=$!
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
DISPLAY_NUM=$(head -n1 "$WORK/display")
[ -n "$DISPLAY_NUM" ] || { echo "Xvfb did not start" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

printf '%-6s %-9s %10s %8s %8s %8s %8s %9s %8s\n' scene path "cpu s/min" "% core" "Xvfb %" "both %" \
    "passes/s" "worst ms" "/ goal"
for scene in $SCENES; do
    for path in $PATHS; do
        args=("$GAME" --frame-stats)
        [ "$scene" = page ] && args+=(--start ch2)
        cfg="$WORK/config-$scene-$path"
        mkdir -p "$cfg" "$WORK/run-$scene-$path"
        DISPLAY=":$DISPLAY_NUM" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER="$path" \
            VELA_CONFIG_HOME="$cfg" VELA_DATA_HOME="$cfg" VELA_RUNTIME_DIR="$WORK/run-$scene-$path" \
            "$VELA" "${args[@]}" 2>"$WORK/err-$scene-$path" &
        pid=$!
        sleep "$WARMUP"
        t0=$(cpu_ticks "$pid"); x0=$(cpu_ticks "$XVFB_PID"); w0=$(date +%s.%N)
        sleep "$SECONDS_RUN"
        t1=$(cpu_ticks "$pid"); x1=$(cpu_ticks "$XVFB_PID"); w1=$(date +%s.%N)
        kill -TERM "$pid"
        wait "$pid" || true
        stats=$(grep -o '[0-9]* frames, average [0-9.]* ms, worst [0-9.]*' "$WORK/err-$scene-$path" || true)
        frames=$(echo "$stats" | awk '{print $1}')
        worst=$(echo "$stats" | awk '{print $7}')
        awk -v t0="$t0" -v t1="$t1" -v x0="$x0" -v x1="$x1" -v w0="$w0" -v w1="$w1" -v hz="$ticks" -v f="${frames:-0}" \
            -v all="$(awk -v a="$WARMUP" -v b="$SECONDS_RUN" 'BEGIN{print a+b}')" \
            -v worst="${worst:-?}" -v lim="$(goal_percent "$scene")" -v s="$scene" -v p="$path" 'BEGIN {
                cpu = (t1 - t0) / hz; wall = w1 - w0;
                pct = 100 * cpu / wall; xpct = 100 * (x1 - x0) / hz / wall;
                printf "%-6s %-9s %10.2f %8.2f %8.2f %8.2f %8.1f %9s %7.2fx\n", s, p, 60 * cpu / wall, pct,
                       xpct, pct + xpct, f / all, worst, pct / lim }'
    done
done
echo "(% core: the engine's share of one core; Xvfb %: the display server's over the same time;"
echo " / goal: the engine's share against its scene's goal (title 0.5%, page 1.5%); passes/s over the whole run)"
