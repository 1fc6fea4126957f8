// The route explorer's worker: one engine, headless, in a process of its own, that runs one
// stretch of a route at a time (from _start, or from a saved choice and one of its items, to the
// next choice or an end) and reports what it met. The explorer (routes_cmd) hands out the
// stretches and puts the answers together in a fixed order, so the result does not depend on
// how many workers ran them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velatool::routes {

struct WorkerOptions {
    std::string title_dir;
    std::string home;                                   // VELA_*_HOME of this worker
    std::vector<std::pair<std::string, int32_t>> set;   // --set NAME=VALUE
    int hang_frames = 3600;                             // no progress for this many frames
    int max_frames = 216000;                            // one stretch at most (an hour of play)
};

// How a stretch ended.
enum class End : uint8_t {
    Choice = 0,     // a choice (or click map) is shown: the state was captured
    Title = 1,      // the game returned to the title
    GameClear = 2,  // GAMECLR
    Exit = 3,       // EXITGAME or the window closed
    Hang = 4,       // no progress for hang_frames
    Limit = 5,      // max_frames passed
    Broken = 6,     // the stretch could not start (the state did not load, the choice not open)
};

struct Problem {
    std::string message;    // English
    std::string where;      // SCRIPT.S:LINE
    uint32_t actions = 0;   // how many of the stretch's actions came before it
};

struct Stretch {
    End end = End::Broken;
    std::string where;                     // the choice's or the end's SCRIPT.S:LINE
    int items = 0;                         // Choice: items offered
    std::vector<std::string> item_texts;   // Choice: the items' texts (UTF-8) when known
    std::vector<uint8_t> state;            // Choice: the game at the choice
    uint64_t key = 0;                      // Choice: hash of the state (equal states merge)
    std::string last_text, last_speaker;   // the last page shown in the game (UTF-8)
    std::vector<std::string> actions;      // input-script commands that replay the stretch
    std::vector<Problem> problems;
    std::map<std::string, std::vector<uint32_t>> reached;   // script -> record offsets run
    uint32_t frames = 0;
};

// A story script's text lines and labels, for what no route reaches.
struct ScriptInventory {
    std::string name;
    std::vector<std::pair<uint32_t, int32_t>> texts;   // record offset, line (from 1)
    struct Label {
        std::string name;    // UTF-8
        uint32_t offset = 0;
        int32_t line = 0;
    };
    std::vector<Label> labels;
};

// Serialisation between the explorer and its workers.
std::string encode_stretch(const Stretch& s);
bool decode_stretch(const std::string& bytes, Stretch* out);
std::string encode_inventory(const std::vector<ScriptInventory>& inv);
bool decode_inventory(const std::string& bytes, std::vector<ScriptInventory>* out);

// The worker's loop on two pipe ends: reads tasks, answers each. Returns the exit status.
int run_worker(const WorkerOptions& options, int read_fd, int write_fd);

// Messages on the pipes: a 32-bit length, then the bytes. false at the end of the pipe.
bool write_message(int fd, const std::string& bytes);
bool read_message(int fd, std::string* bytes);

// A task: kind 0 the start (from _start to the first choice or end), kind 1 an item of a choice
// (item from 1) from its captured state, kind 2 the inventory of the story scripts.
std::string encode_task(int kind, int item, const std::vector<uint8_t>& state);

}  // namespace velatool::routes
