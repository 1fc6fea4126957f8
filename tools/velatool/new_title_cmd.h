// velatool new-title: a small, commented title source folder that builds and plays at once: the
// game definition, the start script, a title screen (はじめから / つづきから / おわる), one scene, and
// generated pictures for the message window, the name plate, the choice plates, the click-wait
// mark and two backgrounds.
#pragma once

#include <string>

// `velatool new-title DIR`; argv holds the arguments after "new-title". 0 on success, 1 when a
// file cannot be written or DIR already holds a title source, 2 for a usage error.
int run_new_title_command(int argc, char** argv);

namespace velatool {

// Writes the starter title source into folder (made when missing). false with *error when the
// folder already has a config.txt or a file cannot be written.
bool write_new_title(const std::string& folder, std::string* error);

}  // namespace velatool
