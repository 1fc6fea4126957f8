// The script interpreter: its state that the frame step, the input routing, the choices and the
// saves read, and its entry points.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

struct ScriptSlot;

constexpr size_t kCallStackLimit = 10;     // levels of CALL
constexpr size_t kChoiceItemSlots = 30;    // shown items of one choice block
constexpr int kBlockDepthLimit = 9;        // run-time block depths 0-9
constexpr size_t kBlockDepthSlots = 11;    // per-depth tables; depths outside 0-10 use the nearest

// One level of the call stack.
struct CallFrame {
    std::string script;        // name of the calling script
    uint32_t return_pc = 0;
    int32_t block_depth = 0;
};

// The shown choices of one choice block, in item order.
struct ShownChoices {
    std::array<std::string, kChoiceItemSlots> text;
    std::array<uint32_t, kChoiceItemSlots> body{};   // code offset of each item's body
    int count = 0;
};

// One action of the voice-timed queue (SYNC): fired once the voice has played for time ms.
// kind 1 an arranged sprite slot (name, slot, effect), 2 the background (name, effect), 3 a free
// sound (name), 4 a manga symbol (name, slot), 5 the window's face (name); 0 and 6 do nothing.
struct SyncAction {
    int32_t time = 0;
    int32_t kind = 0;
    std::string name;
    int32_t number1 = 0, number2 = 0;
};
constexpr int kSyncQueueLimit = 16;

struct ScriptState {
    int script_sleep_ms = 0;        // a sleep started by the script
    int skip_lines = 0;             // records that run on without ending the frame
    bool stop_request = false;      // ends the run loop of this frame
    bool save_control_issued = false;  // the script has issued its first save-control command
    bool title_return_locked = false;  // the script forbids the return to the title
    std::vector<CallFrame> call_stack;   // at most kCallStackLimit levels
    // The presentation's busy state: 1 full-screen movie or sequence, 2 timed picture; also set
    // by transitions (2 - S3) and shakes (1).
    int movie_playing = 0;
    int sequence_fps = 0;           // nonzero while a picture sequence plays
    bool movie_running = false;     // a movie texture exists and has not ended
    std::string loaded_script;      // name of the script in the main slot
    uint64_t records_run = 0;       // records the interpreter has run (a frame that ran none waited)

    // Flow of control.
    int if_skip = 0;                // 0 run, 1 skip the next record or block, 2 a block was skipped
    int block_depth = 0;
    std::array<uint32_t, kBlockDepthSlots> select_end{};   // close record of the choice block
    std::array<ShownChoices, kBlockDepthSlots> shown;      // shown choices per depth
    std::array<uint8_t, kChoiceItemSlots> item_shown{};    // items of the last choice head
    uint32_t cancel_target = 0;     // body of the "CANCEL" item; 0 when none
    std::string call2_name;         // the CALL2 sub-script ("" when none)

    // Texts that other parts read.
    std::string message_text;       // current message
    std::string speaker_name;
    std::string voice_name;         // current voice and the line it belongs to
    int32_t voice_line = 0;
    std::string text_voice_name;    // the voice kept with the current text for the backlog
    std::string thumbnail_name;     // SAVE_THMB
    std::string background_voice_name;
    int32_t sync_time_base_ms = 0;  // the time base of the voice-timed actions
    std::array<SyncAction, kSyncQueueLimit> sync;   // sorted by time; [0, sync_count) in use
    int sync_count = 0;
    int sync_next = 0;              // the next entry to fire
    int32_t last_read_state = -1;   // S809 at the previous text, for the skip indicator
};

extern ScriptState g_script;
void reset_script_state();

// Called with every record the interpreter is about to run (slot, record start, source line,
// record type or command number): tools that follow a title's every route note what was reached
// and which story commands ran. nullptr (the default) costs one test per record.
using RecordTrace = void (*)(const ScriptSlot& slot, uint32_t start, int32_t line, int type);
extern RecordTrace g_record_trace;

// One interpreter step on the main slot (the CALL2 slot while a sub-script runs): runs one record.
// 0: the script may go on in this frame; 1: it waits for the next frame.
uint8_t run_script_step();
// Whether the presentation's busy state (movie_playing) holds the script under the rule of S12.
bool presentation_holds_script();
// Jumps (push = false: the call stack is emptied) or calls (push = true) the script named by
// text, "NAME" or "NAME:LABEL". false when the script is missing (a pushed level is popped
// again) or the call stack is full; the main slot is then unchanged.
bool enter_script(const std::string& sjis_text, bool push);
// Marks the current line of a slot as read, updates skip mode at read and unread text, and gives
// the text colour (S30, or S31 for read text when that setting is on).
uint32_t note_line_read(int slot);
// Loads a script by name into the main slot and starts it at its beginning. false when missing.
bool load_and_start_script(const std::string& sjis_name);
// Loads a compiled script into a slot (0-3), its program counter at 0. On failure the slot is
// left as it was and "スクリプト" + name + "がない" is reported. A load into slot 0 adds the
// script-load line (the call stack's scripts and this one, joined by "→").
bool load_script(const std::string& sjis_name, int slot);
// Voice-timed actions, movies and picture sequences.
// Fires, in time order, the queued actions whose moment (time base + time) has come; once per
// frame while the script plays.
void fire_sync_events();
// Queues an action at time_ms after the current voice's start (an action at the same time as
// queued ones goes before them); a full queue drops it.
void queue_sync_action(int time_ms, int kind, const std::string& name, int number1, int number2);
// Empties the voice-timed action queue (a voice starts or stops).
void clear_sync_queue();
void start_anim(const std::string& name);
// Stops a playing picture sequence (its picture and sound).
void stop_picture_sequence();
// Pauses and releases a playing full-screen movie.
void stop_movie();
// Removes the timed picture of a movie command.
void remove_timed_picture();

struct ScriptSlot;
// The source line of the record that starts at code offset `at`; -1 when no whole record is there.
int record_line_at(const ScriptSlot& slot, uint32_t at);
// Where a saved game resumes: `at` when a record starts there on `line` (the script is the one
// that was saved); else, the script having changed since, the first record on that line or after
// it; else the script's end.
uint32_t resume_offset(const ScriptSlot& slot, uint32_t at, int line);

}  // namespace vela
