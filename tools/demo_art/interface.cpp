// The pictures of the message window, the choices, the quick buttons, the heart mark and the
// extra character ★.
#include <cmath>
#include <cstdio>
#include <string>

#include "demo_art/art.h"

namespace vela::art {

namespace {

// A translucent dark panel with a light border; the border is more opaque than the fill so that
// the panel keeps its shape when the engine recolours it.
void panel(Canvas& cv, float x, float y, float w, float h, float r, float fill_alpha,
           float edge_alpha, Color edge = kEdge) {
    // The whole panel takes a top-to-bottom gradient from light navy through navy to a darker
    // navy. Every stop carries the same fill_alpha, so the panel is evenly translucent.
    const Path shape = round_rect(x, y, w, h, r);
    fill(cv, shape,
         linear({0, y}, {0, y + h},
                gradient({{0, alpha(kNavyLight, fill_alpha)},
                          {0.5f, alpha(kNavy, fill_alpha)},
                          {1, alpha(tone(kNavy, 0.8f), fill_alpha)}})));
    // The border is the band between an outline inset by 1 and a hole inset by 2.6, so it is 1.6
    // px wide. Each radius shrinks by its own inset to keep the corners concentric; for r = 18
    // that gives 17 outside and 15.4 inside.
    Path ring = as_solid(round_rect(x + 1, y + 1, w - 2, h - 2, r - 1));
    ring.add(as_hole(round_rect(x + 2.6f, y + 2.6f, w - 5.2f, h - 5.2f, r - 2.6f)));
    fill(cv, ring, alpha(edge, edge_alpha));
}

Canvas message_window() {
    Canvas cv = make_canvas(1200, 220);
    // The fill is 200/255, about 0.78 opaque, and the edge is 0.95 opaque, so the frame reads
    // stronger than the body.
    panel(cv, 0, 0, 1200, 220, 18, 200.0f / 255.0f, 0.95f);
    // A faint sheen along the top and a thin accent line under it.
    fill(cv, round_rect(6, 5, 1188, 60, 14),
         linear({0, 5}, {0, 65},
                gradient({{0, alpha(hex(0xFFFFFF), 0.08f)}, {1, alpha(hex(0xFFFFFF), 0)}})));
    // The 1.5 px accent line runs from x = 40 to x = 1160 and fades to nothing at both ends. It
    // holds 0.5 alpha between the 0.15 and 0.85 stops, which is x = 40 + 0.15 × 1120 = 208 to x =
    // 992.
    fill(cv, rect(40, 14, 1120, 1.5f),
         linear({40, 0}, {1160, 0},
                gradient({{0, alpha(kEdge, 0)},
                          {0.15f, alpha(kEdge, 0.5f)},
                          {0.85f, alpha(kEdge, 0.5f)},
                          {1, alpha(kEdge, 0)}})));
    // Two gold diamonds sit 24 px in from each side of the 1200 px width, at the accent line's
    // height y = 14. Each is an 8×8 square centred on (x, 14), turned by 0.785, about pi/4.
    for (float x : {24.0f, 1176.0f})
        fill(cv, transformed(rect(x - 4, 10, 8, 8), {x, 14}, 0.785f), alpha(kGold, 0.9f));
    return cv;
}

Canvas name_plate() {
    Canvas cv = make_canvas(260, 48);
    const Path shape = round_rect(1, 1, 258, 46, 14);
    // The dark glow is laid down first and sits lower than the plate (y = 6 against y = 1), so
    // only a shadow below the plate stays visible.
    glow(cv, round_rect(4, 6, 252, 40, 12), hex(0x000000), 3, 0.3f);
    fill(cv, shape,
         linear({0, 0}, {0, 48}, gradient({{0, tone(kAccent, 1.18f)}, {1, tone(kAccent, 0.82f)}})),
         0.94f);
    // This 2 px white ring runs between the plate's outline and a copy inset by 2.
    fill(cv, as_solid(round_rect(1, 1, 258, 46, 14)).add(as_hole(round_rect(3, 3, 254, 42, 12))),
         alpha(hex(0xFFFFFF), 0.7f));
    fill(cv, round_rect(6, 4, 248, 16, 8), alpha(hex(0xFFFFFF), 0.12f));
    // A white diamond near the right end, centred at y = 24, the middle of the 48 px height.
    fill(cv, transformed(rect(236, 20, 8, 8), {240, 24}, 0.785f), alpha(hex(0xFFFFFF), 0.85f));
    return cv;
}

Canvas face_frame() {
    Canvas cv = make_canvas(220, 220);
    // The shadow ring is centred 2 px below the frame (y = 112 against 110) and is drawn before
    // the frame, so it shows as a drop shadow.
    glow(cv, as_solid(ellipse(110, 112, 108, 108)).add(as_hole(ellipse(110, 112, 96, 96))),
         hex(0x000000), 4, 0.35f);
    // The ring runs from radius 98 to radius 106. Its gradient spans y = 4 to y = 216, which is
    // exactly 110 ± 106, so it covers the ring from top to bottom.
    const Path ring = as_solid(ellipse(110, 110, 106, 106)).add(as_hole(ellipse(110, 110, 98, 98)));
    fill(cv, ring,
         linear({0, 4}, {0, 216},
                gradient({{0, hex(0xF4F6FF)}, {0.5f, kEdge}, {1, hex(0x8E9AC8)}})));
    // A 2 px dark line fills the space between radius 96 and the ring's inner edge at 98.
    fill(cv, as_solid(ellipse(110, 110, 98, 98)).add(as_hole(ellipse(110, 110, 96, 96))),
         alpha(kNavy, 0.8f));
    // Four diamonds are placed at 0.785 + i × 1.5708, which is pi/4 plus i quarter turns, on
    // radius 102, the middle of the 98–106 ring. For i = 0 the centre is 110 + 102 × 0.707, about
    // (182.1, 182.1).
    for (int i = 0; i < 4; ++i) {
        const float a = 0.785f + 1.5708f * static_cast<float>(i);
        const float x = 110 + 102 * std::cos(a), y = 110 + 102 * std::sin(a);
        fill(cv, transformed(rect(x - 5, y - 5, 10, 10), {x, y}, 0.785f), kGold);
    }
    return cv;
}

// A downward chevron that sinks and rises over four cells.
Canvas click_wait() {
    Canvas cv = make_canvas(128, 32);
    // The offsets sink to 5 px and come back to 2.5, so the last cell leads back smoothly into the
    // first when the strip loops.
    const float drop[4] = {0, 2.5f, 5, 2.5f};
    for (int i = 0; i < 4; ++i) {
        // The cells are 32 px wide, so the centres are at cx = 16, 48, 80 and 112, and cy runs
        // from 12 to 17.
        const float cx = 16 + 32 * static_cast<float>(i), cy = 12 + drop[i];
        // The six points make a V band 4 px thick: the inner tip is at cy + 4, the outer tip at cy
        // + 8, and the arms end at cx ± 9.
        const Path v = polygon({{cx - 9, cy - 5},
                                {cx, cy + 4},
                                {cx + 9, cy - 5},
                                {cx + 9, cy - 1},
                                {cx, cy + 8},
                                {cx - 9, cy - 1}});
        glow(cv, v, kGold, 3, 0.6f);
        fill(cv, v, hex(0xFFF4DC));
        // The shadow stays fixed at y = 28 while its half-width tracks the offset. It is 7 at
        // offset 0 and 7 − 5 × 0.5 = 4.5 at offset 5.
        fill(cv, ellipse(cx, 28, 7 - drop[i] * 0.5f, 1.5f), alpha(hex(0x000000), 0.35f));
    }
    return cv;
}

Canvas window_parts() {
    Canvas cv = make_canvas(48, 48);
    panel(cv, 0, 0, 48, 48, 10, 0.75f, 0.9f);
    return cv;
}

Canvas choice_plate(bool lit) {
    Canvas cv = make_canvas(600, 52);
    if (lit) {
        // The glow ring lies between an inset of 3 and an inset of 8. It is glowed twice, once
        // wider and once tighter, and both glows come before the panel so that the panel covers
        // their inner part.
        Path ring = as_solid(round_rect(3, 3, 594, 46, 15));
        ring.add(as_hole(round_rect(8, 8, 584, 36, 12)));
        glow(cv, ring, kGold, 5, 1.0f);
        glow(cv, ring, kGold, 2, 0.8f);
    }
    // The panel is inset by 6 to leave room for the glow. Lit raises the fill alpha from 0.72 to
    // 0.86 and the edge alpha from 0.8 to 1.0, and it swaps the edge colour for gold.
    panel(cv, 6, 6, 588, 40, 13, lit ? 0.86f : 0.72f, lit ? 1.0f : 0.8f, lit ? kGold : kEdge);
    if (lit) {
        fill(cv, round_rect(9, 8, 582, 16, 8), alpha(hex(0xFFFFFF), 0.12f));
        // The diamonds are centred at y = 26, half of the 52 px height, and 26 px in from each
        // side (600 − 574 = 26).
        fill(cv, transformed(rect(22, 22, 8, 8), {26, 26}, 0.785f), kGold);
        fill(cv, transformed(rect(570, 22, 8, 8), {574, 26}, 0.785f), kGold);
    }
    return cv;
}

// ---------------------------------------------------------------------------------------------
// Quick buttons: a pill with an icon; normal, hovered and pressed
// ---------------------------------------------------------------------------------------------

Path icon(int n) {
    // (28, 16) is the centre of the 56×32 button canvas, and every icon below is drawn around it.
    const float cx = 28, cy = 16;
    switch (n) {
        case 1:  // skip
            // Two triangles, each 10 wide and 14 tall, point right side by side, with the second
            // starting where the first one's tip ends.
            return Path(polygon({{cx - 10, cy - 7}, {cx, cy}, {cx - 10, cy + 7}}))
                .add(polygon({{cx, cy - 7}, {cx + 10, cy}, {cx, cy + 7}}));
        case 2: {  // hide the window: an eye
            // An almond outline with a smaller almond cut out of it. A solid disc of radius 3.6 is
            // then added back inside the hole as the pupil.
            Path p = as_solid(spline(
                {{cx - 12, cy, true}, {cx, cy - 8}, {cx + 12, cy, true}, {cx, cy + 8}}, true));
            p.add(as_hole(spline(
                {{cx - 9.5f, cy, true}, {cx, cy - 5.8f}, {cx + 9.5f, cy, true}, {cx, cy + 5.8f}},
                true)));
            p.add(as_solid(ellipse(cx, cy, 3.6f, 3.6f)));
            return p;
        }
        case 3:  // backlog: lines of text
            // Three bars 2.6 px tall with lengths 20, 16 and 19, so the lines look ragged like
            // text.
            return Path(round_rect(cx - 10, cy - 7, 20, 2.6f, 1.3f))
                .add(round_rect(cx - 10, cy - 1.3f, 16, 2.6f, 1.3f))
                .add(round_rect(cx - 10, cy + 4.4f, 19, 2.6f, 1.3f));
        case 4:  // auto: play
            return polygon({{cx - 6, cy - 8}, {cx + 8, cy}, {cx - 6, cy + 8}});
        case 5: {  // quick save: an arrow down into a tray
            // The shaft is 4 px wide down to cy − 1, the head's tip is at cy + 5, and the separate
            // U-shaped tray reaches down to cy + 10.
            Path p = as_solid(polygon({{cx - 2, cy - 10},
                                       {cx + 2, cy - 10},
                                       {cx + 2, cy - 1},
                                       {cx + 6, cy - 1},
                                       {cx, cy + 5},
                                       {cx - 6, cy - 1},
                                       {cx - 2, cy - 1}}));
            p.add(as_solid(polygon({{cx - 11, cy + 1},
                                    {cx - 8.5f, cy + 1},
                                    {cx - 8.5f, cy + 7.5f},
                                    {cx + 8.5f, cy + 7.5f},
                                    {cx + 8.5f, cy + 1},
                                    {cx + 11, cy + 1},
                                    {cx + 11, cy + 10},
                                    {cx - 11, cy + 10}})));
            return p;
        }
        case 6: {  // quick load: an arrow up out of a tray
            // The same tray as the quick save icon, with the arrow flipped so that it rises out of
            // the tray to its tip at cy − 10.
            Path p = as_solid(polygon({{cx - 2, cy + 5},
                                       {cx + 2, cy + 5},
                                       {cx + 2, cy - 4},
                                       {cx + 6, cy - 4},
                                       {cx, cy - 10},
                                       {cx - 6, cy - 4},
                                       {cx - 2, cy - 4}}));
            p.add(as_solid(polygon({{cx - 11, cy + 1},
                                    {cx - 8.5f, cy + 1},
                                    {cx - 8.5f, cy + 7.5f},
                                    {cx + 8.5f, cy + 7.5f},
                                    {cx + 8.5f, cy + 1},
                                    {cx + 11, cy + 1},
                                    {cx + 11, cy + 10},
                                    {cx - 11, cy + 10}})));
            return p;
        }
        case 7: {  // save: a disk
            // A square with its top-right corner clipped. A window is cut into its top, a small
            // bar is put back inside that window, and a rounded cut is made in the lower half.
            Path p = as_solid(polygon({{cx - 10, cy - 10},
                                       {cx + 6, cy - 10},
                                       {cx + 10, cy - 6},
                                       {cx + 10, cy + 10},
                                       {cx - 10, cy + 10}}));
            p.add(as_hole(rect(cx - 6, cy - 10, 11, 6.5f)));
            p.add(as_solid(rect(cx + 0.5f, cy - 9, 3, 4)));
            p.add(as_hole(round_rect(cx - 6.5f, cy + 1, 13, 7, 1)));
            return p;
        }
        case 8: {  // load: a folder
            // Six knots trace a body whose left part rises 3 px higher than the rest, forming a
            // tab.
            Path p = as_solid(spline({{cx - 11, cy - 8, true},
                                      {cx - 3, cy - 8, true},
                                      {cx, cy - 5, true},
                                      {cx + 11, cy - 5, true},
                                      {cx + 11, cy + 9, true},
                                      {cx - 11, cy + 9, true}},
                                     true));
            p.add(as_hole(rect(cx - 9, cy - 2, 18, 1.6f)));
            return p;
        }
        default: {  // configuration: a gear
            // The gear outline has 32 knots around the centre. The radius switches every two
            // knots, so (i / 2) % 2 gives i = 0,1 at 10.5, i = 2,3 at 7.6, and so on, which makes
            // 8 teeth.
            std::vector<Knot> k;
            for (int i = 0; i < 32; ++i) {
                // 6.2832 is about 2 pi, and the half step offset keeps a tooth from being centred
                // exactly on the axis.
                const float a = 6.2832f * (static_cast<float>(i) + 0.5f) / 32.0f;
                const float r = (i / 2) % 2 == 0 ? 10.5f : 7.6f;
                k.push_back({cx + r * std::cos(a), cy + r * std::sin(a), true});
            }
            Path p = as_solid(spline(k, true));
            p.add(as_hole(ellipse(cx, cy, 3.4f, 3.4f)));
            return p;
        }
    }
}

// State 0 is normal and 1 is hovered. Any other value falls into the last branch, which is
// pressed.
Canvas quick_button(int n, int state) {
    Canvas cv = make_canvas(56, 32);
    const Path pill = round_rect(1, 1, 54, 30, 15);
    if (state == 0) {
        fill(cv, pill,
             linear({0, 0}, {0, 32},
                    gradient({{0, alpha(kNavyLight, 0.8f)}, {1, alpha(kNavy, 0.8f)}})));
        // The border is a 1.4 px ring between the pill, which is inset by 1, and a hole inset by
        // 2.4.
        fill(cv, as_solid(pill).add(as_hole(round_rect(2.4f, 2.4f, 51.2f, 27.2f, 13.6f))),
             alpha(kEdge, 0.55f));
        fill(cv, icon(n), hex(0xD6DEF6));
    } else if (state == 1) {
        fill(cv, pill, linear({0, 0}, {0, 32}, gradient({{0, tone(kAccent, 1.2f)}, {1, kAccent}})));
        fill(cv, round_rect(4, 3, 48, 11, 6), alpha(hex(0xFFFFFF), 0.18f));
        fill(cv, as_solid(pill).add(as_hole(round_rect(2.4f, 2.4f, 51.2f, 27.2f, 13.6f))),
             hex(0xFFFFFF), 0.9f);
        fill(cv, icon(n), hex(0xFFFFFF));
    } else {
        fill(cv, pill,
             linear({0, 0}, {0, 32},
                    gradient({{0, tone(kAccent, 0.62f)}, {1, tone(kAccent, 0.85f)}})));
        fill(cv, as_solid(pill).add(as_hole(round_rect(2.4f, 2.4f, 51.2f, 27.2f, 13.6f))),
             alpha(kGold, 0.9f));
        // Only the pressed state sets oy, to 1. The other two states leave it at whatever
        // make_canvas gives.
        cv.oy = 1;
        fill(cv, icon(n), hex(0xFFF1DA));
    }
    return cv;
}

Canvas heart() {
    Canvas cv = make_canvas(64, 64);
    // The heart is a closed spline of ten knots, mirrored about x = 32 (44 with 20, 58 with 6, 59
    // with 5, 50 with 14). The two flagged knots are the top notch at (32, 18) and the bottom
    // point at (32, 58).
    const Path h = spline({{32, 18, true},
                           {44, 7},
                           {58, 14},
                           {59, 28},
                           {50, 43},
                           {32, 58, true},
                           {14, 43},
                           {5, 28},
                           {6, 14},
                           {20, 7}},
                          true);
    // The radial gradient is centred up and to the left at (24, 22), so the pink highlight sits on
    // the left lobe and the colour deepens toward the point.
    fill(cv, h, radial({24, 22}, 40, 40, gradient({{0, hex(0xFF8FAA)}, {1, hex(0xD8284E)}})));
    fill(cv, stroke(h, 2.0f), hex(0x8A1430));
    // A white ellipse turned by −0.6 sits on the left lobe as a gloss spot.
    fill(cv, transformed(ellipse(19, 19, 7, 4.5f), {19, 19}, -0.6f), alpha(hex(0xFFFFFF), 0.75f));
    return cv;
}

// The extra character ★ of the demo's text: a white five-pointed star on a clear ground. The
// glyph atlas takes its brightness where it is opaque, so the text colour tints it.
Canvas extra_star() {
    Canvas cv = make_canvas(64, 64);
    // A five-pointed star centred at (32, 35) with outer radius 23 and inner radius 9.5.
    fill(cv, star(32, 35, 23, 9.5f, 5), hex(0xFFFFFF));
    return cv;
}

}  // namespace

void add_interface(Jobs& jobs) {
    // The first job sends each fixed piece to the sink under its resource name. The second job
    // sends the buttons.
    jobs.push_back([](const Sink& out) {
        out("sys_tw", message_window());
        out("sys_np", name_plate());
        out("sys_tw_face", face_frame());
        out("sys_clickw", click_wait());
        out("win_parts", window_parts());
        out("sys_sel", choice_plate(false));
        out("sys_sel2", choice_plate(true));
        out("HEART_BMP", heart());
        out("★", extra_star());  // named by the character it draws
    });
    jobs.push_back([](const Sink& out) {
        // Nine icons times three states gives 27 images. n = 9 matches no case, so it draws the
        // gear.
        for (int n = 1; n <= 9; ++n)
            for (int state = 0; state < 3; ++state) {
                char name[16];
                // For example, n = 3 and state = 1 gives "SYS_QB03B". The name is 9 characters
                // plus the terminator, which fits in 16 bytes, and "ABC"[state] is only valid for
                // states 0 to 2.
                std::snprintf(name, sizeof name, "SYS_QB%02d%c", n, "ABC"[state]);
                out(name, quick_button(n, state));
            }
    });
}

}  // namespace vela::art
