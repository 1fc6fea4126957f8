// velatool routes: plays a built title headless from _start and follows every route. At each
// choice the game is forked in memory (the engine's own save and load) and every item is
// followed; text waits are passed at once. Reports the endings with the choice paths that reach
// them, what no route reaches, and every problem met on the way, with the input that replays it.
#pragma once

int run_routes_command(int argc, char** argv);
