// The town map of the click-map scene with its pins, small objects, full-screen overlays and
// the rule pictures of the masked transitions.
#include <cmath>
#include <vector>

#include "demo_art/art.h"

namespace vela::art {

namespace {

constexpr float W = 1280, H = 720, kPi = 3.14159265f;

// ---------------------------------------------------------------------------------------------
// map_town: an illustrated map; four landmarks that the map's areas point at
// ---------------------------------------------------------------------------------------------

struct Landmark {
    float x0, y0, x1, y1;
};
// Park, school, station and shop, in the map's pixels.
const Landmark kPark{100, 60, 430, 320}, kSchool{850, 60, 1180, 320}, kStation{100, 470, 430, 670},
    kShop{850, 470, 1150, 670};

const Color kInk = hex(0x6A5038);
const Color kRoad = hex(0xF6ECD2);

// Centre x of the river at height y: 650 plus two sines of amplitude 60 and 20, so it stays
// between 570 and 730. The river outline, the ripples, the bridge, the rail plate and free_ground
// all call it, so they stay on one curve.
float river_x(float y) { return 650 + 60 * std::sin(y * 0.012f) + 20 * std::sin(y * 0.031f + 1); }

// True when (x, y) is at least pad away from every area kept clear: the 40-pixel border, each
// landmark box, the roads, the rail band, the river and the compass box. town_map tests all four
// corners of each house or tree spot with pad 4.
bool free_ground(float x, float y, float pad) {
    if (x < 40 + pad || x > W - 40 - pad || y < 40 + pad || y > H - 40 - pad) return false;
    for (const Landmark& l : {kPark, kSchool, kStation, kShop})
        if (x > l.x0 - pad && x < l.x1 + pad && y > l.y0 - pad && y < l.y1 + pad) return false;
    // These bands follow the roads and rail drawn in town_map: the road at y 380..400 has centre
    // 390 and half width 10, plus 8 gives 18. The same holds for the vertical roads centred at x
    // 470 and 820. The sleepers span y 601..619, so the rail band is centred at 610 with 20.
    // Moving a road means changing both places.
    if (std::fabs(y - 390) < 18 + pad || std::fabs(x - 470) < 18 + pad ||
        std::fabs(x - 820) < 18 + pad || std::fabs(y - 610) < 20 + pad)
        return false;
    // 40 is the river's half width of 26 plus room for its bank stroke.
    if (std::fabs(x - river_x(y)) < 40 + pad) return false;
    // Box around the compass rose drawn at (1210, 460) with radius 30, so x 1150..1270 and y
    // 400..520.
    if (x > 1150 - pad && x < 1270 && y > 400 - pad && y < 520 + pad) return false;
    return true;
}

// A shadow shifted by 3 px, the roof, its upper half at tone 1.15, an outline at tone 0.55 and a
// ridge line across the middle at tone 0.6.
void house(Canvas& cv, float x, float y, float w, float h, Color roof) {
    fill(cv, rect(x + 3, y + 3, w, h), hex(0x3A3020), 0.25f);
    fill(cv, rect(x, y, w, h), roof);
    fill(cv, rect(x, y, w, h * 0.5f), tone(roof, 1.15f));
    fill(cv, stroke(rect(x, y, w, h), 1.2f), tone(roof, 0.55f));
    // The 1.2-px ridge is centred on h*0.5 (hence -0.6) and inset 1 px at each end so it stays
    // inside the outline.
    fill(cv, rect(x + 1, y + h * 0.5f - 0.6f, w - 2, 1.2f), tone(roof, 0.6f));
}

// A shadow shifted down and right by about a third of r, the crown, a smaller lighter patch toward
// the upper left, and an outline.
void tree(Canvas& cv, float x, float y, float r) {
    fill(cv, ellipse(x + r * 0.3f, y + r * 0.35f, r, r * 0.9f), hex(0x3A4A20), 0.25f);
    fill(cv, ellipse(x, y, r, r), hex(0x5C9A4E));
    fill(cv, ellipse(x - r * 0.25f, y - r * 0.3f, r * 0.55f, r * 0.5f), hex(0x7CB862));
    fill(cv, stroke(ellipse(x, y, r, r), 1.0f), hex(0x3E6A34));
}

// Layers go from back to front: ground, river, roads, rail, the four landmarks, scattered houses
// and trees, the compass, then the frame. Each step paints over the earlier ones, which is why the
// rail crosses the river and the frame hides the edges.
Canvas town_map() {
    Canvas cv = make_canvas(W, H);
    fill_all(cv, [](float x, float y) {
        // fbm gets fixed arguments and no random state, so the ground comes out the same on every
        // run.
        const float n = fbm(x / 90.0f, y / 90.0f, 3, 71);
        return mix(hex(0xDDE7B8), hex(0xCBDDA4), n);
    });
    // River with banks, and the rail line.
    Path river;
    // Both banks are sampled every 8 px from y = -10 to H + 10. This puts the river's closed ends
    // outside the picture, so no cut edge shows.
    std::vector<Pt> left, right;
    for (float y = -10; y <= H + 10; y += 8) {
        left.push_back({river_x(y) - 26, y});
        right.push_back({river_x(y) + 26, y});
    }
    for (const Pt& q : left) river.line(q.x, q.y);
    // The right bank is walked backwards, so the outline runs down the left bank and up the right
    // one and closes into one shape.
    for (size_t i = right.size(); i-- > 0;) river.line(right[i].x, right[i].y);
    river.close();
    // The wide pale stroke is laid first. The water fill then covers its inner part and leaves a
    // bank outside the water.
    fill(cv, stroke(river, 8), hex(0xC9D9A0));
    // The gradient runs across x 590..710, the river's middle span. It is darker at both sides and
    // lighter in the middle.
    fill(cv, river,
         linear({590, 0}, {710, 0},
                gradient({{0, hex(0x7FB6E0)}, {0.5f, hex(0x9FCDEB)}, {1, hex(0x7FB6E0)}})));
    fill(cv, stroke(river, 1.5f), hex(0x5A8CB8));
    // There are 14 ripples at y = 30, 80, ..., 680, each a short arc centred on river_x at its
    // height.
    for (int i = 0; i < 14; ++i) {
        const float y = 30 + 50 * static_cast<float>(i);
        fill(cv,
             brush(Path().move(river_x(y) - 8, y).quad(river_x(y), y - 3, river_x(y) + 8, y), 1.5f),
             hex(0xFFFFFF), 0.6f);
    }
    // Roads.
    Path roads;
    // The main roads are the horizontal band at y 380..400 and the vertical bands at x 460..480
    // and 810..830. free_ground repeats these numbers.
    roads.add(rect(0, 380, W, 20)).add(rect(460, 0, 20, H)).add(rect(810, 0, 20, H));
    // Short stubs join the landmarks to the main road: from the park and school down from y 310,
    // and to the station and shop down from y 390.
    roads.add(rect(257, 310, 16, 80)).add(rect(1012, 310, 16, 80));
    roads.add(rect(257, 390, 16, 90)).add(rect(1002, 390, 16, 90));
    // The merged road shape is stroked and then filled on top. Only its outer edges keep the dark
    // line, so crossings show no outline inside them.
    fill(cv, stroke(as_solid(roads), 4), kInk, 0.55f);
    fill(cv, as_solid(roads), kRoad);
    // Centre dashes 14 px long every 28 px, in the middle of the horizontal road (y 389.2..390.8).
    for (float x = 10; x < W; x += 28) fill(cv, rect(x, 389.2f, 14, 1.6f), hex(0xD8C8A0));
    // Bridges over the river.
    for (float y : {390.0f}) {
        const float x = river_x(y);
        fill(cv, rect(x - 40, y - 16, 80, 32), hex(0xC8A478));
        fill(cv, stroke(rect(x - 40, y - 16, 80, 32), 2), kInk);
        // The 20-px road band on the 32-px deck matches the road width, so the road seems to run
        // across the bridge.
        fill(cv, rect(x - 40, y - 10, 80, 20), kRoad);
    }
    // Rail line with sleepers, crossing everything.
    Path sleepers;
    // Sleepers 3 px wide every 9 px span y 601..619. The two rails at y 604 and 614 are drawn over
    // them.
    for (float x = 0; x < W; x += 9) sleepers.add(rect(x, 601, 3, 18));
    fill(cv, sleepers, hex(0x8A6A50));
    fill(cv, rect(0, 604, W, 2.5f), hex(0x4A4A52));
    fill(cv, rect(0, 614, W, 2.5f), hex(0x4A4A52));
    // A translucent grey plate where the rail at y 610 crosses the river, standing for a rail
    // bridge.
    fill(cv, rect(river_x(610) - 40, 598, 80, 24), hex(0x8A8A96), 0.6f);

    // The park: lawn, pond, paths and trees.
    {
        const Landmark& l = kPark;
        // The lawn is inset 10 px inside the landmark box, with a corner radius of 30.
        const Path lawn = round_rect(l.x0 + 10, l.y0 + 10, l.x1 - l.x0 - 20, l.y1 - l.y0 - 20, 30);
        fill(cv, lawn, hex(0x8CC46E));
        fill(cv, stroke(lawn, 2.5f), hex(0x4E8A3E));
        // The path ring around (265, 190) is drawn before the pond, so the pond sits inside it.
        fill(cv, stroke(ellipse(265, 190, 110, 80), 10), kRoad);
        fill(cv, ellipse(300, 200, 56, 36), hex(0x8CC4E8));
        fill(cv, stroke(ellipse(300, 200, 56, 36), 2), hex(0x4E88B8));
        fill(cv, ellipse(290, 194, 18, 6), hex(0xFFFFFF), 0.5f);
        // Seed 4 is fixed, so the same trees come each run. There are 22 candidates on an oval
        // 130..150 from the path centre, squashed to 0.7 vertically, and only those 30 px inside
        // the park box are kept. Example: a = 0 and d = 140 give x = 405, which is past 430 - 30 =
        // 400, so that tree is skipped.
        Rng r(4);
        for (int i = 0; i < 22; ++i) {
            const float a = r.range(0, 2 * kPi), d = r.range(130, 150);
            const float x = 265 + std::cos(a) * d * 1.0f, y = 190 + std::sin(a) * d * 0.7f;
            if (x > l.x0 + 30 && x < l.x1 - 30 && y > l.y0 + 30 && y < l.y1 - 30)
                tree(cv, x, y, 13);
        }
        // Three larger trees inside the path ring.
        for (Pt p : {Pt{200, 170}, Pt{180, 220}, Pt{230, 240}}) tree(cv, p.x, p.y, 15);
        fill(cv, star(160, 110, 9, 4, 5), hex(0xF4B9C9));
    }
    // The school: buildings, a clock tower and the sports ground.
    {
        const Landmark& l = kSchool;
        fill(cv, rect(l.x0 + 10, l.y0 + 10, l.x1 - l.x0 - 20, l.y1 - l.y0 - 20), hex(0xE6DCC4));
        fill(cv, stroke(rect(l.x0 + 10, l.y0 + 10, l.x1 - l.x0 - 20, l.y1 - l.y0 - 20), 2), kInk);
        // A radius of 75 on a 150-px square makes the track a circle. The field inside is radius
        // 55 on 110, and the white lane sits between them at 130.
        const Path track = round_rect(1010, 150, 150, 150, 75);
        fill(cv, track, hex(0xC8865A));
        fill(cv, round_rect(1030, 170, 110, 110, 55), hex(0x8CC46E));
        fill(cv, stroke(round_rect(1020, 160, 130, 130, 65), 1.2f), hex(0xFFFFFF), 0.8f);
        fill(cv, stroke(track, 2), kInk);
        // Two house calls form an L-shaped building: a wide wing along the top and a tall wing
        // down the left.
        house(cv, 870, 80, 130, 48, hex(0xC8505A));
        house(cv, 870, 128, 48, 170, hex(0xC8505A));
        // A clock face on the top wing, with two hands drawn from its centre (935, 104).
        fill(cv, ellipse(935, 104, 16, 16), hex(0xF4F0E4));
        fill(cv, stroke(ellipse(935, 104, 16, 16), 2), kInk);
        fill(cv, stroke(Path().move(935, 104).line(935, 94).move(935, 104).line(942, 108), 2),
             kInk);
        // A flag pole with a blue pennant.
        fill(cv, rect(1100, 90, 2, 40), kInk);
        fill(cv, polygon({{1102, 90}, {1126, 97}, {1102, 104}}), hex(0x3F7AC0));
    }
    // The station on the rail line.
    {
        const Landmark& l = kStation;
        // Platforms above (592..600) and below (620..628) the track, just outside the sleeper band
        // 601..619.
        fill(cv, rect(l.x0 + 10, 592, l.x1 - l.x0 - 20, 8), hex(0xB8B4AC));
        fill(cv, rect(l.x0 + 10, 620, l.x1 - l.x0 - 20, 8), hex(0xB8B4AC));
        house(cv, 150, 500, 230, 70, hex(0x4F7FB8));
        fill(cv, rect(250, 570, 30, 22), hex(0xB8B4AC));
        // A train on the line.
        for (int i = 0; i < 3; ++i) {
            // Three carriages 86 px long, 92 px apart, starting at x = 130, 222 and 314. The last
            // one ends at 400, inside the station box 100..430. Windows every 14 px from x + 8
            // give six per carriage.
            const float x = 130 + 92 * static_cast<float>(i);
            fill(cv, round_rect(x, 602, 86, 16, 4), hex(0xF2F0EA));
            fill(cv, rect(x, 608, 86, 3), hex(0x3FA070));
            for (float wx = x + 8; wx < x + 80; wx += 14)
                fill(cv, rect(wx, 604, 8, 3), hex(0x5A7A9A));
            fill(cv, stroke(round_rect(x, 602, 86, 16, 4), 1.2f), kInk);
        }
        // A round station sign with a bar across it.
        fill(cv, ellipse(240, 530, 14, 14), hex(0xFFFFFF));
        fill(cv, stroke(ellipse(240, 530, 14, 14), 2), hex(0x2F5A90));
        fill(cv, rect(233, 526, 14, 8), hex(0x2F5A90));
    }
    // The shop with a striped awning and a small car park.
    {
        const Landmark& l = kShop;
        // The car park surface is 110 px high, with white bay lines at x 1060, 1082, 1104 and
        // 1126.
        fill(cv, rect(l.x0 + 10, l.y0 + 10, l.x1 - l.x0 - 20, 110), hex(0xD8D4CC));
        for (float x = 1060; x < 1130; x += 22) fill(cv, rect(x, 500, 2, 50), hex(0xFFFFFF));
        house(cv, 880, 490, 160, 70, hex(0xE8B04A));
        Path stripes;
        // Eight red stripes 10 px wide every 20 px over a white band make the awning. The outline
        // goes on last.
        for (float x = 880; x < 1040; x += 20) stripes.add(rect(x, 556, 10, 14));
        fill(cv, rect(880, 556, 160, 14), hex(0xFFFFFF));
        fill(cv, stripes, hex(0xD9485A));
        fill(cv, stroke(rect(880, 556, 160, 14), 1.2f), kInk);
        fill(cv, ellipse(960, 524, 14, 14), hex(0xFFFFFF));
        fill(cv, stroke(ellipse(960, 524, 14, 14), 2), hex(0xD9485A));
        fill(cv, polygon({{952, 518}, {968, 518}, {965, 532}, {955, 532}}), hex(0xD9485A));
        // Two parked cars.
        for (float x : {1066.0f, 1090.0f}) fill(cv, round_rect(x, 512, 16, 26, 4), hex(0x5A86C0));
    }
    // Houses and trees in the free blocks.
    Rng r(9);
    const Color roofs[5] = {hex(0xC8646A), hex(0x6A8CC0), hex(0xD8A050), hex(0x8A9A6A),
                            hex(0xB07A9A)};
    for (float gy = 44; gy < H - 60; gy += 38)
        for (float gx = 44; gx < W - 60; gx += 44) {
            const float x = gx + r.range(-4, 4), y = gy + r.range(-4, 4);
            const float w = r.range(22, 32), h = r.range(18, 26);
            const float pick = r.uni();
            if (!free_ground(x, y, 4) || !free_ground(x + w, y + h, 4) ||
                !free_ground(x + w, y, 4) || !free_ground(x, y + h, 4) || pick < 0.12f)
                continue;
            if (pick < 0.4f)
                tree(cv, x + 12, y + 12, r.range(8, 12));
            else
                house(cv, x, y, w, h, roofs[r.next() % 5]);
        }
    // A compass rose.
    {
        // This position matches the box that free_ground keeps clear.
        const float x = 1210, y = 460;
        fill(cv, ellipse(x, y, 30, 30), hex(0xF4EEDC), 0.9f);
        fill(cv, stroke(ellipse(x, y, 30, 30), 1.5f), kInk);
        fill(cv, star(x, y, 26, 5, 4), hex(0xC8A478));
        // The red triangle marks north, pointing up from the centre.
        fill(cv, polygon({{x, y - 28}, {x + 5, y}, {x - 5, y}}), hex(0xC84A50));
        fill(cv, stroke(star(x, y, 26, 5, 4), 1.2f), kInk);
    }
    // A frame.
    Path frame = as_solid(rect(0, 0, W, H));
    frame.add(as_hole(round_rect(18, 18, W - 36, H - 36, 10)));
    fill(cv, frame, hex(0x8A6A4A));
    fill(cv,
         as_solid(round_rect(18, 18, W - 36, H - 36, 10))
             .add(as_hole(round_rect(24, 24, W - 48, H - 48, 8))),
         hex(0xE8D8B0));
    fill(cv, stroke(round_rect(27, 27, W - 54, H - 54, 6), 1.2f), hex(0x8A6A4A));
    // A diamond on each corner of the border's inner edge: an 18-px square turned by 0.785 rad
    // (45°).
    for (Pt c : {Pt{18, 18}, Pt{W - 18, 18}, Pt{18, H - 18}, Pt{W - 18, H - 18}}) {
        fill(cv, transformed(rect(c.x - 9, c.y - 9, 18, 18), c, 0.785f), hex(0xE8D8B0));
        fill(cv, stroke(transformed(rect(c.x - 9, c.y - 9, 18, 18), c, 0.785f), 1.5f),
             hex(0x6A5038));
    }
    return cv;
}

// The same map with the landmarks lit: copied rectangles of it mark the hovered area.
Canvas town_map_hover(const Canvas& base) {
    // Starts from a copy of the base, so every pixel outside the lit areas matches map_town.
    Canvas cv = base;
    for (const Landmark& l : {kPark, kSchool, kStation, kShop}) {
        const Path area = round_rect(l.x0 + 6, l.y0 + 6, l.x1 - l.x0 - 12, l.y1 - l.y0 - 12, 18);
        // An additive warm tint on the landmark, inset 6 px.
        fill(cv, area, hex(0xFFE2A0), 0.14f, Blend::Add);
        // A ring between insets 2 and 7 is filled after its glow, so a bright edge sits on a soft
        // halo.
        Path ring = as_solid(round_rect(l.x0 + 2, l.y0 + 2, l.x1 - l.x0 - 4, l.y1 - l.y0 - 4, 20));
        ring.add(as_hole(round_rect(l.x0 + 7, l.y0 + 7, l.x1 - l.x0 - 14, l.y1 - l.y0 - 14, 16)));
        glow(cv, ring, hex(0xFFC860), 8, 0.9f);
        fill(cv, ring, hex(0xFFE9A8));
    }
    return cv;
}

// A map pin: 0 normal, 1 hovered, 2 decided, 3 disabled.
Canvas pin(int state) {
    // state indexes body, so it has to be 0..3.
    Canvas cv = make_canvas(120, 120);
    const Color body[4] = {hex(0xD9485A), hex(0xF06A7A), hex(0xE8B030), hex(0x9A9AA4)};
    // A hovered pin is lifted 4 px, but its ground shadow at y 108 is not, so it looks raised.
    const float lift = state == 1 ? -4.0f : 0.0f;
    fill(cv, ellipse(60, 108, 16, 4.5f), hex(0x000000), 0.3f);
    const Path shape = spline({{60, 106 + lift, true},
                               {36, 66 + lift},
                               {30, 44 + lift},
                               {42, 20 + lift},
                               {60, 13 + lift},
                               {78, 20 + lift},
                               {90, 44 + lift},
                               {84, 66 + lift}},
                              true);
    // Only the hovered pin gets a glow, drawn before the body so the body covers its inside.
    if (state == 1) glow(cv, shape, hex(0xFFE08A), 10, 0.9f);
    fill(cv, shape,
         radial({50, 32 + lift}, 70, 70,
                gradient({{0, tone(body[state], 1.3f)}, {1, tone(body[state], 0.8f)}})));
    fill(cv, stroke(shape, 2.5f), tone(body[state], 0.45f));
    fill(cv, ellipse(60, 44 + lift, 15, 15), hex(0xFFFFFF));
    // A decided pin shows a check mark in the white disc in place of the dot. It uses no lift,
    // which is zero for state 2.
    if (state == 2)
        fill(cv, stroke(Path().move(52, 44).line(58, 51).line(69, 37), 4), hex(0xB07A10));
    else
        fill(cv, ellipse(60, 44 + lift, 6, 6), tone(body[state], 0.7f));
    fill(cv, transformed(ellipse(46, 28 + lift, 8, 4), {46, 28 + lift}, -0.7f), hex(0xFFFFFF),
         0.45f);
    if (state == 3) {
        // Every float in px is scaled, not only the colour channels.
        for (float& v : cv.px) v *= 0.6f;  // faded
    }
    return cv;
}

// ---------------------------------------------------------------------------------------------
// Objects and overlays
// ---------------------------------------------------------------------------------------------

Canvas twinkle_star() {
    // Eight knots make a four-pointed star, with the third field set only on the four tips. A
    // round glow goes behind it, then a gradient fill, then a smaller copy turned 45° laid over it
    // in white.
    Canvas cv = make_canvas(64, 64);
    const Path s = spline({{32, 4, true},
                           {36, 28},
                           {60, 32, true},
                           {36, 36},
                           {32, 60, true},
                           {28, 36},
                           {4, 32, true},
                           {28, 28}},
                          true);
    glow(cv, ellipse(32, 32, 14, 14), hex(0xFFE9A0), 10, 0.8f);
    fill(cv, s,
         radial({32, 32}, 28, 28,
                gradient({{0, hex(0xFFFFFF)}, {0.4f, hex(0xFFF2B0)}, {1, hex(0xFFC840)}})));
    fill(cv, transformed(s, {32, 32}, 0.785f, 0.45f), hex(0xFFFFFF), 0.8f);
    return cv;
}

Canvas balloon() {
    // The string is drawn first so that the balloon covers its top end. The knot triangle sits
    // below the body, and two white spots give the shine.
    Canvas cv = make_canvas(120, 160);
    fill(cv, stroke(Path().move(60, 114).cubic(50, 128, 70, 140, 58, 158), 1.5f), hex(0x8A8A90));
    const Path b = spline(
        {{60, 8}, {96, 26}, {104, 62}, {88, 98}, {60, 114, true}, {32, 98}, {16, 62}, {24, 26}},
        true);
    fill(cv, b,
         radial({46, 40}, 80, 80,
                gradient({{0, hex(0xFF8A8A)}, {0.5f, hex(0xE8404A)}, {1, hex(0xA82030)}})));
    fill(cv, polygon({{54, 120}, {66, 120}, {60, 110}}), hex(0xB82A38));
    fill(cv, stroke(b, 1.5f), hex(0x8A1826), 0.8f);
    fill(cv, transformed(ellipse(40, 38, 12, 20), {40, 38}, 0.5f), hex(0xFFFFFF), 0.55f);
    fill(cv, ellipse(80, 88, 5, 8), hex(0xFFFFFF), 0.2f);
    return cv;
}

Canvas rain() {
    Canvas cv = make_canvas(W, H);
    // Seed 17 fixes the streaks. There are 900 of them, each slanted right by 0.22 of its length
    // and placed from x = -80 so the left edge also gets rain.
    Rng r(17);
    Path layers[3];
    for (int i = 0; i < 900; ++i) {
        const float x = r.range(-80, W + 20), y = r.range(-40, H), len = r.range(18, 46);
        // The streaks are split into three layers by i % 3.
        layers[i % 3].add(brush(Path().move(x, y).line(x + len * 0.22f, y + len), 1.6f));
    }
    const float a[3] = {0.16f, 0.24f, 0.34f};
    // Each layer is merged and filled once at its own opacity (0.16, 0.24, 0.34). Overlapping
    // streaks in one layer therefore do not darken each other, and only different layers stack.
    for (int k = 0; k < 3; ++k) fill(cv, as_solid(layers[k]), hex(0xD8E6FF), a[k]);
    return cv;
}

Canvas vignette() {
    Canvas cv = make_canvas(W, H);
    fill_all(cv, [](float x, float y) {
        // u and v run from -1 to 1 between the edges. Weighting x by 0.8 pulls the dark rim
        // further out at the sides than at the top and bottom.
        const float u = (x - W / 2) / (W / 2), v = (y - H / 2) / (H / 2);
        const float d = std::sqrt(u * u * 0.8f + v * v);
        // Darkening starts at d = 0.55 and eases through a smoothstep to an alpha of 0.85.
        // Examples: a side middle has d ≈ 0.894, t ≈ 0.46 and alpha ≈ 0.37. A corner has d ≈ 1.34,
        // which clamps to the full 0.85.
        const float t = std::clamp((d - 0.55f) / 0.75f, 0.0f, 1.0f);
        return alpha(hex(0x05040C), t * t * (3 - 2 * t) * 0.85f);
    });
    return cv;
}

// A grey rule picture: value(x, y) in 0..1 is the order of the wipe.
template <class F>
Canvas rule(F value) {
    Canvas cv = make_canvas(W, H);
    fill_all(cv, [&value](float x, float y) {
        // Values outside 0..1 are clamped, so each rule lambda only needs to be roughly in range.
        // The grey is written opaque.
        const float v = std::clamp(value(x, y), 0.0f, 1.0f);
        return Color{v, v, v, 1.0f};
    });
    return cv;
}

}  // namespace

void add_map(Jobs& jobs) {
    // town_map is painted once and reused for the hover picture, so both share the same base
    // pixels.
    jobs.push_back([](const Sink& out) {
        const Canvas map = town_map();
        out("map_town", map);
        out("map_town_hover", town_map_hover(map));
        out("map_pin_a", pin(0));
        out("map_pin_b", pin(1));
        out("map_pin_c", pin(2));
        out("map_pin_off", pin(3));
    });
}

void add_effects(Jobs& jobs) {
    jobs.push_back([](const Sink& out) { out("ovl_rain", rain()); });
    jobs.push_back([](const Sink& out) { out("ovl_vignette", vignette()); });
    jobs.push_back([](const Sink& out) {
        // Goes from 0 at the top-left corner to 1 at the bottom-right, since x + y reaches W + H
        // there.
        out("rule_diagonal", rule([](float x, float y) { return (x + y) / (W + H); }));
    });
    jobs.push_back([](const Sink& out) {
        // Distance from the centre over half the diagonal: 0 at the centre and 1 at each corner.
        out("rule_circle", rule([](float x, float y) {
                return std::hypot(x - W / 2, y - H / 2) / std::hypot(W / 2, H / 2);
            }));
    });
    jobs.push_back([](const Sink& out) {
        // Ramps from 0 to 1 within each 48-px band of y, giving 720 / 48 = 15 blinds that open
        // together.
        out("rule_blinds", rule([](float, float y) { return std::fmod(y, 48.0f) / 48.0f; }));
    });
    jobs.push_back([](const Sink& out) {
        out("rule_swirl", rule([](float x, float y) {
                // a maps the angle around the centre onto 0..1, and r adds up to 0.6 toward the
                // corners. fmod wraps the sum, which is never negative, back into 0..1. Example:
                // the middle of the right edge has a = 0.5 and r ≈ 0.87, so 1.02 wraps to about
                // 0.02.
                const float a = std::atan2(y - H / 2, x - W / 2) / (2 * kPi) + 0.5f;
                const float r = std::hypot(x - W / 2, y - H / 2) / std::hypot(W / 2, H / 2);
                return std::fmod(a + r * 0.6f, 1.0f);
            }));
    });
    jobs.push_back([](const Sink& out) {
        // The star and the balloon share one job because both are small.
        out("obj_star", twinkle_star());
        out("obj_balloon", balloon());
    });
}

}  // namespace vela::art
