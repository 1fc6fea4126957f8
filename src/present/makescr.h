// Composition of one frame into the back buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela {

// ---- Composition ---------------------------------------------------------------------------------

enum LetterboxFlags : int32_t { LETTERBOX_SIDES = 1, LETTERBOX_TOP_BOTTOM = 2 };

// The drawing steps of a frame that the composition hands to other units or draws as one pass,
// recorded with their alpha while CompositionState::trace points to a list (tests).
enum class ComposeStep : int32_t {
    Battle, Viewer, StaffRoll, ChoiceTree, ClickMap,
    SymbolsBehind, SymbolsFront, Objects1, Objects2, Objects3, Overlay0, Overlay1, Overlay2,
    WindowBase, MessageText, Face, FaceFrame, WindowOverlay, NamePlate, NameText, WindowButtons,
    ClickWait, Choices, Backlog, Config, SaveLoad, ConfirmPanel, SystemMenu, Transition,
};
struct ComposeTraceEntry {
    ComposeStep step;
    int alpha;       // the alpha handed to the step (255 where it takes none)
    bool operator==(const ComposeTraceEntry&) const = default;
};

struct CompositionState {
    // The game area's origin in the back buffer and the letterbox bars (screen-mode handling).
    int x0 = 0;
    int y0 = 0;
    int letterbox = 0;
    int test_texture = -1;          // one pixel, drawn first to find a lost device
    int device_rebuilds = 0;        // lost devices seen (tests)
    // The full-screen picture sequence of the movie command (its start lives in the script unit;
    // g_script.sequence_fps is its frame rate, 0 when none runs).
    int sequence_texture = -1;
    int sequence_frame = -1;
    int32_t sequence_start_ms = 0;
    int sequence_digits = 0;
    std::string sequence_name;
    // The full-screen movie (a kit texture), and whether it ended this frame. It plays while
    // g_script.movie_running is set.
    int movie_texture = -1;
    bool movie_ended = false;
    // The background movie (BackgroundMode BG_MOVIE), drawn over the game area.
    int background_movie_texture = -1;
    // The panic picture (OverlayScreen 7).
    int panic_texture = -1;
    // The message window's fade: value (8.8), delta, frames left, target (65535 marks shown).
    // The fade runs while the count is above 0.
    int32_t window_fade = 0;
    int32_t window_fade_delta = 0;
    int32_t window_fade_count = 0;
    int32_t window_fade_target = 0;
    std::vector<ComposeTraceEntry>* trace = nullptr;   // not owned
};

extern CompositionState g_compose;
// Forgets every handle (no kit call: it may run after the kit was shut down).
void reset_composition_state();

// Draws the whole picture of one frame into the back buffer from the layer model.
void compose_frame();
// The message window block alphas: base (window base, name plate) and content (text, face) for
// transparency t and the fade state.
void window_block_alphas(int transparency, int* base_alpha, int* content_alpha);
// One frame of the message window's fade: the value steps by its delta; when the count ends it
// takes the target, and a target of 65535 marks the window shown (S14 = 1).
void step_window_fade();

// ---- Transitions ---------------------------------------------------------------------------------

struct TransitionState {
    int kind = 0;                   // 0 none
    int counter = 0;
    int total = 0;                  // the starting counter of the timed kinds (126, 127)
    int old_texture = -1;           // the captured picture, game-area size
    int pattern_image = -1;         // 8-bit grey values in B, G, R of a 32-bit picture
    int rule_image = -1;            // MASK / MFADE, kept until replaced
    std::string rule_name;          // saved
    int steps = 0;                  // frames drawn since the start (tests)
    // A picture (owned) that the next transition starts from instead of the back buffer: the
    // closed click map's picture with its chosen area marked.
    int previous_picture = -1;
};

extern TransitionState g_transition;
// Forgets every handle (no kit call: it may run after the kit was shut down).
void reset_transition_state();
// One frame of the running transition: advances its counter and draws the old picture.
void draw_transition();
// Hands a picture (ownership included) to the next transition as the picture it starts from;
// -1 drops one that is waiting.
void set_previous_screen_picture(int image);
// Ends the running transition at once (the state of a transition's end).
void end_transition();
// The pattern of a pattern-mask kind (15, 16, 19-24); -1 for other kinds.
int pattern_of_kind(int kind);
// Whether a transition is running.
inline bool transition_running() { return g_transition.kind != 0; }

// Creates the screen buffers and the background layer.
void create_screen_buffers();
// Rebuilds the screen images after the kit restored its graphics device.
void rebuild_screen_images();
// Releases the pictures of the screen effects and the panic overlay.
void release_effect_pictures();

// ---- Transitions and layer animations that the script commands start ------------------------
// Kinds 0 and 4 only end or continue the interpreter's frame; -1 does nothing; 1-24 and from
// 126 capture the last composed picture and draw it over the new scene for a number of frames
// (from 128 on: a plain fade of (kind - 127) x 100 ms).
void start_transition(int effect);
// MFADE: the old picture vanishes along the rule picture over duration_ms (nothing in skip mode).
void start_rule_transition(int duration_ms, const std::string& rule_image);
// MASK: the rule picture of the rule wipes; "" releases it.
void set_rule_image(const std::string& name);
// The pattern mask of the pattern wipes (also MAKE_MASK); an unknown pattern gives all zeros.
void build_pattern_mask(int pattern);
void start_shake(int kind, int amplitude, int duration, int steps);
// mode 0 in, 1 out, 2 move.
void move_sprite(int mode, int slot, int duration_ms, int dx, int dy);
void move_object(int mode, int slot, int duration_ms, int x, int y, int extra);
void zoom_background(int zoom, int duration_ms, int centre_x, int centre_y);
void scroll_image(const std::string& name, int direction, int speed);
// BG_ANIM: the sequence named by its base name ("" stops); flag 0 when the name began with "!".
void start_sequence_background(const std::string& name, int flag);

}  // namespace vela
