// The real window's decisions without a window: pacing by the clock, when a frame is presented,
// where the pointer stands in the picture, which OpenGL is drawn by the processor.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kit.h"
#include "platform/window_logic.h"

namespace kit::detail {
namespace {

constexpr uint64_t kTick = 1000;   // one display refresh in clock ticks

TEST(WindowLogic, PacingKeepsTheRateWhateverThePresentDoes) {
    struct Step {
        uint64_t now;          // clock at the end of the frame
        uint64_t presented_for;
        uint64_t sleep;        // expected
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // Presents that return at once (no vsync, Xvfb, a hidden window) and frames without a
        // present: every frame sleeps up to its deadline, and deadlines follow each other exactly
        // even when a sleep ran long.
        {"presents that return at once",
         {{0, 1, 0}, {100, 1, 900}, {1050, 1, 950}, {2100, 0, 900}, {3050, 0, 950}}},
        // A present that waited for the display needs no sleep; the next frame is timed from it.
        {"presents that wait",
         {{0, 1, 0}, {1000, 950, 0}, {1200, 0, 800}, {2900, 800, 0}, {3000, 1, 900}}},
        // A slow frame (less than one refresh late) takes no sleep and the rate catches up; one
        // more than a refresh late starts the deadlines again from now.
        {"slow frames",
         {{0, 1, 0}, {1500, 1, 0}, {1800, 1, 200}, {5000, 1, 0}, {5100, 1, 900}}},
    };
    for (const Case& c : cases) {
        FramePacer pacer;
        pacer.interval = kTick;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(pace_frame(pacer, s.now, s.presented_for), s.sleep) << c.what << ", step " << i;
        }
    }
    FramePacer unknown;   // no interval: never sleeps
    EXPECT_EQ(pace_frame(unknown, 5, 0), 0u);
}

TEST(WindowLogic, OnlyChangedFramesArePresented) {
    PresentCheck same;
    same.since_last = 10;
    same.refresh_after = 100;
    EXPECT_FALSE(frame_needs_present(same));
    PresentCheck c = same;
    c.picture_changed = true;
    EXPECT_TRUE(frame_needs_present(c));
    c = same;
    c.menu_changed = true;
    EXPECT_TRUE(frame_needs_present(c));
    c = same;
    c.redraw = true;
    EXPECT_TRUE(frame_needs_present(c));
    c = same;
    c.since_last = 100;   // nothing presented for a while: once again
    EXPECT_TRUE(frame_needs_present(c));
    c.picture_changed = true;
    c.visible = false;    // a hidden or minimised window is never presented
    EXPECT_FALSE(frame_needs_present(c));
}

TEST(WindowLogic, PointerOutsideTheWindowStaysOutsideThePicture) {
    // Picture at (40, 20) in the window, drawn at half size.
    EXPECT_EQ(window_to_picture(40, 40, 0.5), 0);
    EXPECT_EQ(window_to_picture(41, 40, 0.5), 2);
    EXPECT_EQ(window_to_picture(39, 40, 0.5), -2);        // left of the picture: negative
    EXPECT_EQ(window_to_picture(-300, 20, 0.5), -640);    // left of the window
    EXPECT_EQ(window_to_picture(2000, 20, 2.0), 990);     // beyond the right edge
    EXPECT_EQ(window_to_picture(5, 0, 0.0), 0);
}

TEST(WindowLogic, KeysHeldAtStartComeFromTheKeyboardState) {
    // SDL scancodes: 4 is A, 225 left Shift, 229 right Shift.
    uint8_t state[300] = {};
    uint8_t keys[256] = {};
    keys[key::Escape] = 0x80;   // already down from an event: stays
    state[4] = 1;
    keys_held_at_start(state, 300, false, false, keys);
    EXPECT_EQ(keys[key::A], 0x80);
    EXPECT_EQ(keys[key::Escape], 0x80);
    EXPECT_EQ(keys[key::LShift], 0);
    // A Shift held before the window had the focus shows only in the modifiers.
    uint8_t none[300] = {};
    uint8_t keys2[256] = {};
    keys_held_at_start(none, 300, true, false, keys2);
    EXPECT_EQ(keys2[key::LShift], 0x80);
    EXPECT_EQ(keys2[key::RShift], 0);
    keys_held_at_start(nullptr, 0, false, true, keys2);
    EXPECT_EQ(keys2[key::RShift], 0x80);
    // The keyboard's own scancode for the left Shift.
    uint8_t shift[300] = {};
    uint8_t keys3[256] = {};
    shift[225] = 1;
    keys_held_at_start(shift, 300, false, false, keys3);
    EXPECT_EQ(keys3[key::LShift], 0x80);
}

TEST(WindowLogic, SoftwareOpenGlIsRecognised) {
    EXPECT_TRUE(is_software_gl("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_TRUE(is_software_gl("softpipe"));
    EXPECT_TRUE(is_software_gl("Software Rasterizer"));
    EXPECT_TRUE(is_software_gl("Mesa X11 swrast"));
    EXPECT_FALSE(is_software_gl("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)"));
    EXPECT_FALSE(is_software_gl("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
    EXPECT_FALSE(is_software_gl(nullptr));
}

}  // namespace
}  // namespace kit::detail
