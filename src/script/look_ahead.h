// The script's look-ahead: while the main script waits (a page or click wait, a text being typed,
// a sleep, a transition, a shown choice), the records ahead of its program counter are read for the pictures they
// will load (backgrounds, overlays, sprites, free sprites, objects, faces, rule pictures, the
// pictures of a click map), and one of those
// pictures a frame is decoded into the store of pictures decoded ahead (resources/
// picture_ahead.h), so that the frame that runs the command finds it decoded.
//
// Only the moment of a decode moves: what the caches hold and what the player sees are the same
// with and without it. Everything runs on the game thread, frame by frame, so headless runs stay
// reproducible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/script_slots.h"

namespace vela {

constexpr int kLookAheadRecords = 64;   // records read ahead at most
constexpr int kLookAheadNames = 16;     // picture names collected at most
constexpr int kLookAheadMusic = 2;      // pieces of music collected at most
// Bytes of an entry asked into the system's cache ahead: a picture whole (up to this), a piece
// of music's start (the streamed player reads its first four seconds at once).
constexpr uint64_t kPrefetchPictureBytes = uint64_t{16} << 20;
constexpr uint64_t kPrefetchMusicBytes = uint64_t{1} << 20;
// Waiting frames between a walk that asked for reads and the first decode.
constexpr int kPrefetchSettleFrames = 6;

struct LookAheadState {
    // What the last walk started from; the walk is done again when any of it changes.
    bool walked = false;
    int slot = -1;
    std::string script;
    uint32_t pc = 0;
    uint32_t generation = 0;            // of the store of pictures decoded ahead
    bool choice = false;                // walked from the items of a shown choice
    std::vector<std::string> wanted;    // upper-cased names, in the order the script needs them
    int settle = 0;                     // waiting frames left before the next decode
};

extern LookAheadState g_look_ahead;
void reset_look_ahead_state();

// The pictures the records from pc on will load, in order: at most kLookAheadRecords records are
// read; "@GO", jumps and calls into other scripts (two) are followed; an "@IF" on a V variable
// compared with a constant is decided with the variable's value (or the constant a simple
// assignment on the way gave it); the walk ends at a jump whose condition it cannot decide, a
// return, a choice, a click map (after its pictures) and the commands that leave the story. The
// numbers of the pieces of music the records start go to *music when it is given.
std::vector<std::string> pictures_ahead(const ScriptSlot& slot, uint32_t pc,
                                        std::vector<int>* music = nullptr);
// The same for a shown choice: a walk from each item's body (bodies, in item order), whose end
// leads to the block's close record.
std::vector<std::string> pictures_after_choice(const ScriptSlot& slot, const std::vector<uint32_t>& bodies,
                                               uint32_t close, std::vector<int>* music = nullptr);

// One frame's look-ahead, called by the frame step in frames where the script waits and nothing
// else runs: the walk when the script moved, else the decode of one picture.
void look_ahead_frame();
// After the first frame, which starts the title: the walk, and every picture it finds decoded at
// once (the start-up costs that anyway; the script has not waited yet to give a frame for them).
void look_ahead_at_start();

}  // namespace vela
