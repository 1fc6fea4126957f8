// The headless backend: no window and no audio device. A virtual clock advances exactly 1000/60 ms
// per flip (kept in microseconds) plus the milliseconds of every sleep; input comes from a script
// file.
//
// Input script: one event a line, "FRAME COMMAND ARGS"; '#' starts a comment. FRAME is the number
// of flips before the event (0: seen by the first frame step). Commands:
//   move X Y                  pointer to (X, Y) in picture coordinates (negative y: the menu bar)
//   press|release BUTTON      left, right or middle
//   click BUTTON [X Y]        press now, release at the next frame
//   wheel N                   notches, positive away from the player
//   keydown|keyup KEY         a key name (ESCAPE, RETURN, LCONTROL, SPACE, A, UP...) or a code
//   key KEY                   down now, up at the next frame
//   drop PATH                 a file dropped on the window
//   focus lost|gained
//   text STRING               typed text (UTF-8, the rest of the line)
//   menu CAPTION              choose the window-menu item (UTF-8 caption; disabled items ignore it)
//   close                     close the window
// Waiting commands hold every later event until they are done (from their frame on):
//   advance                   wait until the page is typed and awaits its click, then click
//   choose N                  wait until a choice is open, then click its item N (from 1)
//   wait-choice               wait until a choice is open
//   wait-text-input           wait until the engine asks for typed text (a name entry)
//   until-frame N             wait until frame N
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "platform/window_logic.h"

namespace kit::detail {

namespace {

struct Event {
    int frame = 0;
    std::string command;
    std::string arg1, arg2, arg3;
    std::string rest;  // the rest of the line after the command
    int line = 0;
};

struct Headless {
    HeadlessOptions options;
    std::vector<Event> events;
    size_t next_event = 0;
    int64_t press_left_at = -1;    // a click of a waiting command: pressed at this frame
    int64_t release_left_at = -1;  // and released at this one
    int64_t flips = 0;
    int64_t sleep_us = 0;
};

Headless h;

int64_t now_us() { return h.flips * 1000000 / 60 + h.sleep_us; }

int button_bit(const std::string& name) {
    if (name == "left") return 1;
    if (name == "right") return 2;
    if (name == "middle") return 4;
    return 0;
}

bool parse_int(const std::string& s, int* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < -1000000000L || v > 1000000000L) return false;
    *out = static_cast<int>(v);
    return true;
}

// Reads the input script; false with a message on standard error naming file and line.
bool load_script(const std::string& path) {
    h.events.clear();
    h.next_event = 0;
    if (path.empty()) return true;
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open the input script\n", path.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    int last_frame = 0;
    while (std::getline(in, line)) {
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string frame_text;
        Event e;
        e.line = number;
        if (!(words >> frame_text) || frame_text[0] == '#') continue;
        auto fail = [&](const std::string& what) {
            std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), number, what.c_str());
            return false;
        };
        if (!parse_int(frame_text, &e.frame) || e.frame < 0)
            return fail("expected a frame number, got '" + frame_text + "'");
        if (!(words >> e.command)) return fail("missing command after the frame number");
        std::getline(words, e.rest);
        size_t start = e.rest.find_first_not_of(" \t");
        e.rest = start == std::string::npos ? "" : e.rest.substr(start);
        std::istringstream args(e.command == "text" || e.command == "menu" || e.command == "drop"
                                    ? std::string()
                                    : e.rest.substr(0, e.rest.find('#')));
        args >> e.arg1 >> e.arg2 >> e.arg3;
        int tmp = 0;
        const std::string& c = e.command;
        if (c == "move") {
            if (!parse_int(e.arg1, &tmp) || !parse_int(e.arg2, &tmp)) return fail("move X Y");
        } else if (c == "press" || c == "release") {
            if (button_bit(e.arg1) == 0) return fail("expected left, right or middle");
        } else if (c == "click") {
            if (button_bit(e.arg1) == 0) return fail("expected left, right or middle");
            if (!e.arg2.empty() && (!parse_int(e.arg2, &tmp) || !parse_int(e.arg3, &tmp)))
                return fail("click BUTTON [X Y]");
        } else if (c == "wheel") {
            if (!parse_int(e.arg1, &tmp)) return fail("wheel N");
        } else if (c == "keydown" || c == "keyup" || c == "key") {
            if (key_code_from_name(e.arg1) < 0) return fail("unknown key '" + e.arg1 + "'");
        } else if (c == "focus") {
            if (e.arg1 != "lost" && e.arg1 != "gained") return fail("focus lost|gained");
        } else if (c == "drop" || c == "text" || c == "menu") {
            if (e.rest.empty()) return fail(c + " needs an argument");
        } else if (c == "choose" || c == "until-frame") {
            if (!parse_int(e.arg1, &tmp) || tmp < (c == "choose" ? 1 : 0)) return fail(c + " N");
        } else if (c != "close" && c != "advance" && c != "wait-choice" && c != "wait-text-input") {
            return fail("unknown command '" + c + "'");
        }
        if (e.frame < last_frame) return fail("frame numbers must not go down");
        last_frame = e.frame;
        h.events.push_back(e);
    }
    return true;
}

// A follow-up (the release of a click or key) at `frame`. It goes after every event of its frame
// already listed; the follow-up of an event that a waiting command held goes next, before the
// other held events (their frames have passed), which then wait for it.
void schedule(int frame, const std::string& command, const std::string& arg, bool held) {
    Event e;
    e.frame = frame;
    e.command = command;
    e.arg1 = arg;
    size_t i = h.next_event;
    while (!held && i < h.events.size() && h.events[i].frame <= frame) i++;
    h.events.insert(h.events.begin() + static_cast<std::ptrdiff_t>(i), e);
}

// An event seen at frame `now` (later than its own frame when a waiting command held it): the
// release of a click or key comes one frame after it was seen.
void apply(const Event& e, int64_t now) {
    InputCollect& in = input();
    const bool held = now > e.frame;
    const int next = static_cast<int>(held ? now + 1 : e.frame + 1);
    const std::string& c = e.command;
    int x = 0, y = 0;
    if (c == "move") {
        parse_int(e.arg1, &in.pointer_x);
        parse_int(e.arg2, &in.pointer_y);
    } else if (c == "press") {
        in.buttons |= button_bit(e.arg1);
    } else if (c == "release") {
        in.buttons &= ~button_bit(e.arg1);
    } else if (c == "click") {
        if (parse_int(e.arg2, &x) && parse_int(e.arg3, &y)) {
            in.pointer_x = x;
            in.pointer_y = y;
        }
        in.buttons |= button_bit(e.arg1);
        schedule(next, "release", e.arg1, held);
    } else if (c == "wheel") {
        parse_int(e.arg1, &x);
        in.wheel += x;
    } else if (c == "keydown" || c == "keyup" || c == "key") {
        int code = key_code_from_name(e.arg1);
        if (code >= 0 && code < 256) in.keys[code] = c == "keyup" ? 0 : 0x80;
        if (c == "key") schedule(next, "keyup", e.arg1, held);
    } else if (c == "drop") {
        in.dropped.push_back(e.rest);
    } else if (c == "focus") {
        in.active = e.arg1 == "gained";
    } else if (c == "text") {
        bool ok = true;
        in.typed += utf8_to_sjis(e.rest, &ok);
        if (!ok) in.typed_lost = true;
    } else if (c == "menu") {
        std::string caption = utf8_to_sjis(e.rest);
        for (MenuItem& item : menu())
            if (item.caption == caption && item.enabled) item.chosen = true;
    } else if (c == "close") {
        in.close_requested = true;
    }
}

// A waiting command: false while it still waits (it and every later event are held).
bool waiting_done(const Event& e, int64_t frame) {
    int n = 0, x = 0, y = 0;
    auto ask = [&](int question, int index) {
        return h.options.probe != nullptr ? h.options.probe(question, index, &x, &y) : 0;
    };
    // The pointer moves onto the point now and clicks at the next frame, so that what is under
    // it is hovered first, as under a player's hand.
    auto click_at = [&](int cx, int cy) {
        InputCollect& in = input();
        in.pointer_x = cx;
        in.pointer_y = cy;
        h.press_left_at = frame + 1;
    };
    if (e.command == "until-frame") return parse_int(e.arg1, &n) && frame >= n;
    if (e.command == "wait-choice") return ask(1, 0) > 0;
    if (e.command == "wait-text-input") return input().text_input;
    if (e.command == "choose") {
        parse_int(e.arg1, &n);
        if (ask(1, 0) < n || ask(2, n) == 0) return false;
        // Moved onto the item (a pixel aside and back, until the engine has it hovered), then
        // clicked at the next frame.
        if (ask(3, 0) == n) {
            click_at(input().pointer_x, input().pointer_y);
            return true;
        }
        InputCollect& in = input();
        in.pointer_x = in.pointer_x == x && in.pointer_y == y ? x + 1 : x;
        in.pointer_y = y;
        return false;
    }
    // advance
    if (ask(0, 0) == 0) return false;
    click_at(input().pointer_x, input().pointer_y);
    return true;
}

bool is_waiting_command(const std::string& c) {
    return c == "advance" || c == "choose" || c == "wait-choice" || c == "wait-text-input" ||
           c == "until-frame";
}

void apply_events_for(int64_t frame) {
    if (h.release_left_at >= 0 && frame >= h.release_left_at) {
        input().buttons &= ~1;
        h.release_left_at = -1;
    }
    if (h.press_left_at >= 0 && frame >= h.press_left_at) {
        input().buttons |= 1;
        h.press_left_at = -1;
        h.release_left_at = frame + 1;
    }
    while (h.next_event < h.events.size() && h.events[h.next_event].frame <= frame) {
        // The click of a waiting command goes first: later events wait until it is released.
        if (h.press_left_at >= 0 || h.release_left_at >= 0) return;
        const Event& next = h.events[h.next_event];
        if (is_waiting_command(next.command)) {
            if (!waiting_done(next, frame)) return;
            h.next_event++;
            continue;
        }
        Event e = h.events[h.next_event++];
        apply(e, frame);
    }
}

int start() {
    h.flips = 0;
    h.sleep_us = 0;
    if (!load_script(h.options.input_script)) return -1;
    apply_events_for(0);
    return 0;
}

void shutdown() {}

void pump() {}

void present() {
    // The picture is made as a window would make it for a present, so that the headless frame
    // costs stand for the real ones (an unchanged frame is not drawn again).
    kit::back_buffer();
    audio_headless_flip();
    h.flips++;
    apply_events_for(h.flips);
}

}  // namespace

int64_t headless_flips() { return backend() == BackendKind::Headless ? h.flips : 0; }

namespace {

int32_t millis() { return static_cast<int32_t>((now_us() / 1000) & 0x7FFFFFFF); }

void sleep_ms(int ms) { h.sleep_us += static_cast<int64_t>(ms) * 1000; }

DateTime local_time() {
    // A fixed day, advanced by the virtual clock, so that runs repeat exactly.
    int64_t s = 12 * 3600 + now_us() / 1000000;
    DateTime t;
    t.year = 2026;
    t.month = 1;
    t.day = 1 + static_cast<int>((s / 86400) % 28);
    t.hour = static_cast<int>((s / 3600) % 24);
    t.minute = static_cast<int>((s / 60) % 60);
    t.second = static_cast<int>(s % 60);
    t.weekday = (4 + t.day - 1) % 7;
    return t;
}

int refresh_rate() { return h.options.refresh_rate; }
Size desktop_size() { return Size{h.options.desktop_w, h.options.desktop_h}; }
Size work_area() { return Size{h.options.work_area_w, h.options.work_area_h}; }

std::vector<DisplayMode> display_modes() {
    return {{640, 480, 32},   {800, 600, 32},   {1024, 768, 32}, {1280, 720, 32},
            {1280, 1024, 32}, {1366, 768, 32},  {1920, 1080, 32}};
}

// Full screen as the simulated desktop answers it. A window that ignored the request keeps the
// size of its graph at the extend rate, which the kit's own check finds short of the display.
void window_changed() {
    WindowState& w = window();
    if (w.windowed) return;
    switch (h.options.full_screen) {
        case HeadlessOptions::FullScreen::Grant: break;
        case HeadlessOptions::FullScreen::Refuse: w.full_screen_refused = true; break;
        case HeadlessOptions::FullScreen::Ignore: {
            const int real_w = static_cast<int>(w.graph_w * w.extend_rate + 0.5);
            const int real_h = static_cast<int>(w.graph_h * w.extend_rate + 0.5);
            if (!full_screen_granted(real_w, real_h, h.options.desktop_w, h.options.desktop_h))
                w.full_screen_refused = true;
            break;
        }
    }
}

void message_box(const std::string& sjis_text) {
    std::fprintf(stderr, "%s\n", sjis_to_utf8(sjis_text).c_str());
}

// The pointer of the input script stays where the engine put it until the next "move".
void warp_pointer(int, int) {}

const Backend kHeadless = {start,     shutdown,     pump,          present,        millis,
                           sleep_ms,  local_time,   refresh_rate,  desktop_size,   work_area,
                           display_modes, window_changed, message_box, warp_pointer};

}  // namespace

void headless_configure(const HeadlessOptions& options) {
    h = Headless{};
    h.options = options;
}

const Backend& headless_backend() { return kHeadless; }

}  // namespace kit::detail
