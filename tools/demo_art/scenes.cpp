// Backgrounds of the demo title and the parts of its background sets.
#include <algorithm>
#include <cmath>
#include <vector>

#include "demo_art/art.h"

namespace vela::art {

namespace {

// Paints the five full-screen backgrounds of the demo and three smaller parts, each as its own
// canvas that add_backgrounds hands to a named output. Every scene is built back to front: a sky
// gradient, then distant shapes, then nearer ones, with each fill covering what came before; most
// end with a darkening pass over the whole canvas. Hill lines use ridge and skies use vertical,
// while the street and the station project a simple 3D layout through Camera. Each scene seeds its
// own Rng and draws from it in a fixed order, so adding or removing one draw changes every random
// value after it.
constexpr float W = 1280, H = 720;

// A silhouette whose top edge is y_of(x), filled down past the bottom edge.
template <class F>
Path ridge(F y_of, float x0 = -10, float x1 = W + 10, float bottom = H + 10) {
    Path p;
    p.move(x0, bottom);
    // The top edge is sampled every 6 pixels from x0 up to just below x1, and the extra point at
    // exactly x1 closes the gap left by the step. The outline then drops to bottom and closes. The
    // defaults reach 10 pixels past each side and below the canvas, so no edge of the fill shows.
    for (float x = x0; x < x1; x += 6) p.line(x, y_of(x));
    p.line(x1, y_of(x1)).line(x1, bottom);
    return p.close();
}

void vertical(Canvas& cv, Gradient g, float y0 = 0, float y1 = H) {
    // The gradient runs from y0 to y1 but is applied to the whole canvas, so the range only sets
    // where its stops fall.
    fill_all(cv, linear({0, y0}, {0, y1}, g));
}

// A pinpoint of light with a soft halo and, when bright, a four-point sparkle.
void twinkle(Canvas& cv, float x, float y, float size, Color c, float strength, bool sparkle) {
    // The halo reaches 2.5 times the size at about a third of the strength, and the sparkle arms
    // reach 6 times the size in each direction.
    glow(cv, ellipse(x, y, size * 2.5f, size * 2.5f), c, size * 3.0f, 0.35f * strength);
    fill(cv, ellipse(x, y, size, size), c, strength);
    if (sparkle) {
        const float l = size * 6.0f;
        fill(cv, brush(Path().move(x - l, y).line(x + l, y), size * 0.8f), c, 0.7f * strength);
        fill(cv, brush(Path().move(x, y - l).line(x, y + l), size * 0.8f), c, 0.7f * strength);
    }
}

void starfield(Canvas& cv, uint64_t seed, int count, float ymax) {
    Rng r(seed);
    const Color tints[3] = {hex(0xFFFFFF), hex(0xCFDBFF), hex(0xFFF1D0)};
    for (int i = 0; i < count; ++i) {
        // Raising a uniform number to a power above 1 skews it toward 0. So y = ymax * u^1.3 puts
        // more stars high in the sky, and b = u^2.2 makes most stars dim and small, with sizes
        // from 0.55 to 1.65.
        const float x = r.range(0, W), y = ymax * std::pow(r.uni(), 1.3f);
        const float b = std::pow(r.uni(), 2.2f);
        const float size = 0.55f + 1.1f * b;
        // Stars fade from full strength at the top to 40 percent at ymax.
        const float fade = 1.0f - 0.6f * y / ymax;
        // Only stars with b above 0.82 sparkle. That needs u above about 0.914, so roughly one
        // star in twelve.
        twinkle(cv, x, y, size, tints[r.next() % 3], (0.25f + 0.75f * b) * fade, b > 0.82f);
    }
}

void moon(Canvas& cv, float cx, float cy, float r) {
    glow(cv, ellipse(cx, cy, r * 2.2f, r * 2.2f), hex(0x9FB2FF), r * 2.0f, 0.22f);
    glow(cv, ellipse(cx, cy, r * 1.15f, r * 1.15f), hex(0xFFF4D8), r * 0.5f, 0.6f);
    const Mask disk = mask_of(cv, ellipse(cx, cy, r, r));
    paint_mask(cv, disk, [=](float x, float y) {
        const float u = (x - cx) / r, v = (y - cy) / r;
        // u and v are the offset from the centre in radii, and the light falls off toward the
        // lower right. At the centre light = 1 - 0.35 x 0.4 = 0.86; toward the upper left it
        // reaches the clamp at 1.
        const float light = std::clamp(1.0f - 0.35f * (u * 0.6f + v * 0.4f + 0.4f), 0.0f, 1.0f);
        const float maria = fbm(x / (r * 0.45f), y / (r * 0.45f), 3, 41);
        Color c = mix(hex(0xE9DDB8), hex(0xFFFBEA), light);
        // The darker patches take up to 40 percent of the grey colour where the noise is above
        // 0.5, and the cap is already reached at 0.7.
        return mix(c, hex(0xD4CAAE), std::clamp((maria - 0.5f) * 2.0f, 0.0f, 0.4f));
    });
}

// ---------------------------------------------------------------------------------------------
// bg_title: a night sky with a moon over hills; the top centre stays calm for the title
// ---------------------------------------------------------------------------------------------

Canvas title() {
    Canvas cv = make_canvas(W, H);
    vertical(cv, gradient({{0.0f, hex(0x060A22)},
                           {0.38f, hex(0x141E4D)},
                           {0.62f, hex(0x33306A)},
                           {0.76f, hex(0x5E4479)},
                           {0.86f, hex(0x9A5E86)}}));
    // A faint band of the galaxy across the sky.
    Mask band = mask_of(cv, polygon({{-50, 520}, {300, -40}, {760, -40}, {380, 560}}));
    // The 90-pixel blur softens the band's straight sides before the noise fills it.
    band = blurred(cv, band, 90);
    paint_mask(cv, band, [](float x, float y) {
        const float n = fbm(x / 140.0f, y / 140.0f, 4, 5);
        // Noise below 0.35 leaves the band empty, and its opacity never exceeds 0.22, so the band
        // stays faint.
        return alpha(hex(0xB7C2F0), std::clamp((n - 0.35f) * 0.5f, 0.0f, 0.22f));
    });
    starfield(cv, 11, 520, 560);
    moon(cv, 1040, 150, 52);
    // Thin clouds lit from below near the horizon.
    Rng r(3);
    for (int i = 0; i < 9; ++i) {
        const float x = r.range(-100, W), y = r.range(380, 480), w = r.range(120, 320);
        glow(cv, ellipse(x, y, w, r.range(5, 11)), hex(0xE7A3B4), 10, r.range(0.12f, 0.3f));
    }
    // far, mid and near give the top edge of each hill line, where a smaller y is higher on
    // screen. near rises into hills centred near x = 230 and x = 1120, 45 and 30 pixels above its
    // base line of 650.
    auto far = [](float x) {
        return 520 + 30 * std::sin(x * 0.006f + 1.0f) + 18 * std::sin(x * 0.017f) +
               22 * fbm(x / 90.0f, 0.5f, 3, 21);
    };
    auto mid = [](float x) {
        return 585 + 38 * std::sin(x * 0.0045f + 2.5f) + 12 * std::sin(x * 0.021f + 1.0f) +
               14 * fbm(x / 60.0f, 1.5f, 3, 22);
    };
    auto near = [](float x) {
        return 650 - 45 * std::exp(-std::pow((x - 230) / 260.0f, 2.0f)) -
               30 * std::exp(-std::pow((x - 1120) / 220.0f, 2.0f)) + 8 * std::sin(x * 0.013f);
    };
    // The hill lines are filled from far to near so each nearer one covers the one behind it; the
    // town lights are placed between the mid and near lines.
    fill(cv, ridge(far),
         linear({0, 480}, {0, 620}, gradient({{0, hex(0x4A3E78)}, {1, hex(0x2C2752)}})));
    glow(cv, rect(-20, 560, W + 40, 30), hex(0x8E6C9E), 30, 0.25f);
    fill(cv, ridge(mid),
         linear({0, 540}, {0, 700}, gradient({{0, hex(0x262247)}, {1, hex(0x171531)}})));
    // Lights of a small town in the valley.
    for (int i = 0; i < 70; ++i) {
        const float x = r.range(420, 980);
        const float y = mid(x) + r.range(6, 50);
        // A light that would fall within 4 pixels of the near ridge's edge, or below it, is
        // dropped because that ridge would hide it. Every fourth light takes the paler colour.
        if (y > near(x) - 4) continue;
        const Color c = (i % 4 == 0) ? hex(0xFFE7B0) : hex(0xFFB861);
        glow(cv, ellipse(x, y, 3, 3), c, 5, 0.5f);
        fill(cv, ellipse(x, y, 1.1f, 1.1f), c);
    }
    fill(cv, ridge(near), hex(0x0B0A1C));
    // Trees along the near ridge.
    Path trees;
    // Tree spacing is random, from 14 to 30 pixels, and trees between x 480 and 860 are left out
    // to keep the middle of the ridge open. About 60 percent are pointed firs and the rest are
    // round trees on a thin trunk. The base sits 6 pixels below the ridge edge so no gap shows.
    for (float x = 10; x < W; x += r.range(14, 30)) {
        if (x > 480 && x < 860) continue;
        const float base = near(x) + 6, h = r.range(30, 75);
        if (r.uni() < 0.6f) {
            trees.add(polygon({{x - h * 0.22f, base},
                               {x - h * 0.12f, base - h * 0.4f},
                               {x - h * 0.17f, base - h * 0.4f},
                               {x, base - h},
                               {x + h * 0.17f, base - h * 0.4f},
                               {x + h * 0.12f, base - h * 0.4f},
                               {x + h * 0.22f, base}}));
        } else {
            trees.add(ellipse(x, base - h * 0.55f, h * 0.3f, h * 0.42f));
            trees.add(rect(x - 1.5f, base - h * 0.3f, 3, h * 0.3f));
        }
    }
    // All the trees are gathered into one path and filled once in the ridge's colour, so they
    // merge with the ridge into one silhouette.
    fill(cv, as_solid(trees), hex(0x0B0A1C));
    // Dim the top edge a little so that light title text reads well.
    fill_all(cv,
             linear({0, 0}, {0, 260},
                    gradient({{0, alpha(hex(0x02030C), 0.35f)}, {1, alpha(hex(0x02030C), 0.0f)}})));
    return cv;
}

// ---------------------------------------------------------------------------------------------
// bg_room: a room in the evening, a window with the sunset, a bookshelf and a desk
// ---------------------------------------------------------------------------------------------

// The sunset seen through the window, painted over the whole canvas and shown through a clip.
Canvas sunset_view() {
    // This canvas covers only the 348 x 288 window glass. Its origin is set to the negated glass
    // corner (466, 106), and the coordinates below, such as the sun at x 700 and the city from 440
    // to 850, are in the room's own space.
    Canvas v = make_canvas(348, 288);
    v.ox = -466;
    v.oy = -106;
    vertical(v,
             gradient({{0.0f, hex(0x3F4386)},
                       {0.35f, hex(0x9A5F92)},
                       {0.62f, hex(0xEE8A78)},
                       {0.82f, hex(0xFFB46E)},
                       {1.0f, hex(0xFFD58A)}}),
             100, 400);
    // The sun at (700, 372) sits near the bottom of the glass, which ends at y 394.
    glow(v, ellipse(700, 372, 120, 90), hex(0xFFE2A0), 60, 0.7f);
    fill(v, ellipse(700, 372, 28, 28), hex(0xFFF4D6));
    Rng r(8);
    for (int i = 0; i < 6; ++i) {
        const float y = r.range(150, 320), x = r.range(440, 840), w = r.range(60, 150);
        glow(v, ellipse(x, y, w, r.range(4, 8)), hex(0xFFC3A8), 5, 0.7f);
        fill(v, ellipse(x, y + 3, w * 0.8f, 2.5f), hex(0x8A5A86), 0.35f);
    }
    Path city;
    for (float x = 440; x < 850; x += r.range(14, 34)) {
        const float w = r.range(14, 38), h = r.range(16, 58);
        // Each building is 10 pixels taller than its visible height, so its foot runs below the
        // bottom edge of the view.
        city.add(rect(x, 396 - h, w, h + 10));
    }
    // The low ridge is filled before the city so the buildings stand in front of it.
    fill(v, ridge([](float x) { return 384 + 6 * std::sin(x * 0.05f); }), hex(0x8E5A74));
    fill(v, as_solid(city), hex(0x6A4466));
    return v;
}

void books(Canvas& cv, Rng& r, float x0, float x1, float base, float room) {
    const Color palette[8] = {hex(0xA34E4E), hex(0x3F6C8C), hex(0xD7B35E), hex(0x5F8B5B),
                              hex(0x86598A), hex(0xE3D7C1), hex(0x2F4858), hex(0xC47A45)};
    // Books start up to 8 pixels in from x0 and are added while x is below x1 - 30, which leaves
    // room for the leaning book. Each is 12 to 26 pixels wide and 62 to 92 percent of the shelf's
    // height, with a dark band on its right side and two light bands across it.
    float x = x0 + r.range(0, 8);
    while (x < x1 - 30) {
        const float w = r.range(12, 26), h = room * r.range(0.62f, 0.92f);
        const Color c = palette[r.next() % 8];
        fill(cv, rect(x, base - h, w, h), c);
        fill(cv, rect(x + w - 3, base - h, 3, h), tone(c, 0.75f));
        fill(cv, rect(x, base - h + 8, w, 3), tone(c, 1.25f));
        fill(cv, rect(x, base - 12, w, 3), tone(c, 1.25f));
        x += w + r.range(0, 2);
    }
    // The last book leans on the others.
    const float h = room * 0.8f, w = 16;
    // The leaning book is placed 24 pixels past the last upright one and turned by -0.3 about its
    // lower right corner.
    const Path lean = transformed(rect(x + 24, base - h, w, h), {x + 24 + w, base}, -0.3f);
    fill(cv, lean, palette[r.next() % 8]);
}

Canvas room() {
    Canvas cv = make_canvas(W, H);
    // For the wallpaper, the colour blends from left to right, stripes 22 pixels wide repeat every
    // 44, and brightness rises from 0.82 at the top to 1 at y 420. The min caps the stripes' 3
    // percent boost at 1, so the stripes fade out from about y 352 down.
    fill_all(cv, [](float x, float y) {
        const Color c = mix(hex(0xD8A07A), hex(0xB07864), x / W);
        const float stripe = std::fmod(x, 44.0f) < 22.0f ? 1.03f : 1.0f;
        return tone(c, std::min(1.0f, (0.82f + 0.18f * std::min(1.0f, y / 420.0f)) * stripe));
    });
    // Warm light around the window.
    glow(cv, ellipse(640, 250, 330, 260), hex(0xFFB27A), 140, 0.35f);
    // Floor with boards that run towards the viewer.
    fill(cv, rect(0, 574, W, 146),
         linear({0, 574}, {0, 720}, gradient({{0, hex(0x6F4430)}, {1, hex(0x8C583A)}})));
    Path seams;
    // The seams fan out from the middle: at the top edge (y 574) they are 70 pixels apart and at
    // the bottom (y 720) they are 150 apart, which gives the boards perspective. At i = ±12 the
    // lower end lies 1800 pixels off centre, far outside the canvas.
    for (int i = -12; i <= 12; ++i) {
        const float xt = 640 + static_cast<float>(i) * 70, xb = 640 + static_cast<float>(i) * 150;
        seams.add(stroke(Path().move(xt, 574).line(xb, 720), 1.4f));
    }
    fill(cv, seams, hex(0x4E2E1E), 0.6f);
    // The window light on the floor is added rather than blended, so it brightens the boards.
    fill(cv, polygon({{470, 574}, {810, 574}, {930, 720}, {360, 720}}), hex(0xFFB070), 0.22f,
         Blend::Add);
    fill(cv, rect(0, 556, W, 20), hex(0x5A392A));
    fill(cv, rect(0, 556, W, 3), hex(0x7C5440));

    // The window.
    const Canvas view = sunset_view();
    // draw_canvas takes this mask, so the sunset shows only inside the pane.
    const Mask glass = mask_of(cv, rect(466, 106, 348, 288));
    glow(cv, rect(450, 96, 380, 330), hex(0x3A2018), 12, 0.35f);
    fill(cv, rect(450, 90, 380, 320), hex(0xEFE3D3));
    draw_canvas(cv, view, 466, 106, 1.0f, &glass);
    fill(cv, rect(466, 106, 348, 6), hex(0x000000), 0.18f);
    // The mullion (x 636 to 644) and the rail (y 246 to 254) cross the middle of the glass, which
    // spans x 466 to 814 and y 106 to 394. The thin lines after them shade one side of each.
    fill(cv, rect(636, 106, 8, 288), hex(0xEFE3D3));
    fill(cv, rect(466, 246, 348, 8), hex(0xEFE3D3));
    fill(cv, rect(644, 106, 2, 288), hex(0xB9A58F));
    fill(cv, rect(466, 254, 348, 2), hex(0xB9A58F));
    fill(cv, polygon({{470, 110}, {560, 110}, {470, 230}}), hex(0xFFFFFF), 0.06f);
    fill(cv, rect(436, 408, 408, 18), hex(0xF4EADC));
    fill(cv, rect(436, 424, 408, 5), hex(0xB9A58F));

    // Curtains gathered at both sides.
    fill(cv, round_rect(350, 64, 580, 8, 4), hex(0x5A3A2A));
    fill(cv, ellipse(350, 68, 9, 9), hex(0x5A3A2A));
    fill(cv, ellipse(930, 68, 9, 9), hex(0x5A3A2A));
    // Each curtain hangs from y 70 to 492. lean moves its lower end sideways, outward on both
    // sides: -14 on the left and 14 on the right.
    auto curtain = [&cv](float xa, float xb, float lean) {
        Path p;
        p.move(xa, 70)
            .line(xb, 70)
            .cubic(xb + lean * 0.2f, 250, xb + lean, 380, xb + lean, 492)
            .line(xa + lean * 0.6f, 492)
            .cubic(xa + lean * 0.5f, 360, xa, 250, xa, 70)
            .close();
        fill(cv, p, [xa, xb](float x, float) {
            const float t = (x - xa) / (xb - xa);
            // t runs from 0 to 1 across the curtain's top width, so sin(6 pi t) makes three full
            // folds, with the tone moving between 0.56 and 1.
            return tone(hex(0x4F8087), 0.78f + 0.22f * std::sin(t * 6.0f * 3.14159f));
        });
    };
    curtain(356, 470, -14);
    curtain(812, 926, 14);

    // Bookshelf on the left.
    glow(cv, rect(66, 160, 276, 400), hex(0x2A160E), 14, 0.5f);
    fill(cv, rect(60, 150, 270, 408), hex(0x6E4630));
    fill(cv, rect(60, 150, 270, 6), hex(0x8B5E42));
    Rng r(21);
    // Each shelf is 86 pixels high with a 14-pixel board below it. All shelves draw their books
    // from the one generator, so their order matters.
    const float shelves[4] = {170, 270, 370, 470};
    for (float top : shelves) {
        fill(cv, rect(74, top, 242, 86), hex(0x3E261B));
        fill(cv, rect(74, top, 242, 10), hex(0x000000), 0.25f);
        // The third shelf holds books only up to x 220, leaving space for the box drawn from 236
        // to 300. The exact float comparison works because top comes straight from the array.
        if (top == 370) {
            books(cv, r, 74, 220, top + 86, 86);
            fill(cv, round_rect(236, top + 46, 64, 40, 4), hex(0xE8D9BE));
            fill(cv, rect(236, top + 58, 64, 4), hex(0xC2A57E));
        } else {
            books(cv, r, 74, 316, top + 86, 86);
        }
        fill(cv, rect(66, top + 86, 258, 14), hex(0x7E5238));
        fill(cv, rect(66, top + 86, 258, 3), hex(0x9A6A4A));
    }
    // A plant on the shelf.
    fill(cv, polygon({{250, 150}, {290, 150}, {284, 118}, {256, 118}}), hex(0xC96F4A));
    for (int i = 0; i < 7; ++i) {
        // Seven leaves fan out from -1.2 to 1.2 in steps of 0.4, each turned about (270, 116) at
        // the top of the pot. The ellipse's centre at 88 with a half-height of 26 puts the foot of
        // each leaf at 114, just above that point.
        const float a = -1.2f + 0.4f * static_cast<float>(i);
        const Path leaf = transformed(ellipse(270, 88, 7, 26), {270, 116}, a);
        fill(cv, leaf, i % 2 ? hex(0x5E9A5C) : hex(0x4C8450));
    }

    // A picture frame over the desk.
    glow(cv, rect(1010, 150, 170, 126), hex(0x2A160E), 8, 0.4f);
    fill(cv, rect(1004, 144, 170, 126), hex(0xF1E6D6));
    fill(cv, rect(1016, 156, 146, 102),
         linear({0, 156}, {0, 258}, gradient({{0, hex(0x9BC7E0)}, {1, hex(0xF1D6B0)}})));
    fill(cv, polygon({{1016, 258}, {1060, 200}, {1090, 230}, {1120, 190}, {1162, 258}}),
         hex(0x6E8F7A));
    fill(cv, polygon({{1104, 208}, {1120, 190}, {1136, 212}, {1120, 206}}), hex(0xFFFFFF));

    // The desk on the right.
    fill(cv, ellipse(1090, 690, 260, 22), hex(0x2A160E), 0.35f);
    fill(cv, rect(900, 490, 20, 200), hex(0x6A4430));
    fill(cv, rect(1080, 490, 210, 196), hex(0x7E5236));
    fill(cv, rect(1096, 506, 200, 80), hex(0x8B5C3E));
    fill(cv, rect(1096, 600, 200, 80), hex(0x8B5C3E));
    fill(cv, round_rect(1150, 540, 50, 8, 4), hex(0xD9C29A));
    fill(cv, round_rect(1150, 634, 50, 8, 4), hex(0xD9C29A));
    fill(cv, polygon({{900, 470}, {1290, 470}, {1290, 452}, {920, 452}}), hex(0xB07A52));
    fill(cv, rect(880, 470, 410, 22), hex(0x8A5A3C));
    fill(cv, rect(880, 470, 410, 3), hex(0xC68E62));
    // Lamp: base, two arms and a shade over a warm bulb.
    glow(cv, ellipse(1040, 462, 90, 12), hex(0xFFC77A), 14, 0.45f, Blend::Add);
    fill(cv, ellipse(960, 462, 34, 7), hex(0x3B3A40));
    fill(cv, stroke(Path().move(960, 458).line(990, 370).line(1050, 340), 7), hex(0x3B3A40));
    fill(cv, ellipse(990, 370, 6, 6), hex(0x55545C));
    fill(cv, polygon({{1026, 322}, {1068, 336}, {1090, 396}, {1010, 372}}), hex(0x2F7A73));
    fill(cv, polygon({{1026, 322}, {1046, 328}, {1030, 380}, {1010, 372}}), hex(0x3F948B));
    fill(cv, ellipse(1052, 386, 24, 9), hex(0xFFF3C8));
    // Books and a mug.
    fill(cv, rect(1130, 436, 130, 16), hex(0x3F6C8C));
    fill(cv, rect(1140, 420, 110, 16), hex(0xD7B35E));
    fill(cv, rect(1134, 404, 120, 16), hex(0xA34E4E));
    fill(cv, rect(1134, 404, 120, 3), hex(0xFFFFFF), 0.25f);
    fill(cv, round_rect(1080, 420, 30, 36, 4), hex(0xF2EEE6));
    fill(cv, stroke(ellipse(1112, 437, 8, 9), 4), hex(0xF2EEE6));
    fill(cv, rect(1080, 420, 30, 6), hex(0xC9B79E));
    // Evening light and a soft darkening at the edges.
    fill_all(cv, [](float x, float y) {
        const float u = (x - 640) / 760, v = (y - 330) / 500;
        return alpha(hex(0x1C0C14), std::clamp((u * u + v * v) * 0.55f, 0.0f, 0.45f));
    });
    return cv;
}

// ---------------------------------------------------------------------------------------------
// A simple camera for the scenes in perspective: x to the right, y down, z away from the viewer.
// ---------------------------------------------------------------------------------------------

struct Camera {
    // (cx, cy) is where the line of sight meets the screen and f is the focal length in pixels.
    // at() divides by z, so z must stay positive, and points at small z land far from the centre.
    float cx, cy, f;
    // Example with the street's camera (640, 430, 700): the ground at y = 1.5 projects to 430 +
    // 1.5 x 700 / 3 = 780 at z = 3, which is below the canvas, and to about 432.6 at z = 400,
    // right at the horizon.
    Pt at(float x, float y, float z) const { return {cx + x * f / z, cy + y * f / z}; }
    // A flat quadrilateral given by its four corners.
    Path quad(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
              float z2, float x3, float y3, float z3) const {
        const Pt a = at(x0, y0, z0), b = at(x1, y1, z1), c = at(x2, y2, z2), d = at(x3, y3, z3);
        // The corners are used in the given order, so they must go around the quadrilateral, not
        // across it.
        return polygon({a, b, c, d});
    }
    // A rectangle on the wall plane x = const.
    Path wall(float x, float ya, float yb, float za, float zb) const {
        // The corners go (ya, za), (ya, zb), (yb, zb), (yb, za), once around the rectangle.
        return quad(x, ya, za, x, ya, zb, x, yb, zb, x, yb, za);
    }
    // A rectangle on the ground plane y = const.
    Path ground(float y, float xa, float xb, float za, float zb) const {
        return quad(xa, y, za, xb, y, za, xb, y, zb, xa, y, zb);
    }
};

// ---------------------------------------------------------------------------------------------
// bg_street: a street at dusk between lit buildings, with lamps and wires
// ---------------------------------------------------------------------------------------------

Canvas street() {
    Canvas cv = make_canvas(W, H);
    // The eye looks at screen point (640, 430) with a focal length of 700.
    const Camera cam{640, 430, 700};
    const float g = 1.5f;  // ground, below the eye
    vertical(cv,
             gradient({{0.0f, hex(0x1A2152)},
                       {0.3f, hex(0x3F3C7A)},
                       {0.55f, hex(0xB25E7E)},
                       {0.75f, hex(0xF49A6A)},
                       {0.82f, hex(0xFFC07C)}}),
             0, 520);
    Rng r(5);
    for (int i = 0; i < 7; ++i) {
        const float x = r.range(300, 980), y = r.range(120, 320), w = r.range(80, 200);
        glow(cv, ellipse(x, y, w, r.range(5, 10)), hex(0xF7A7A0), 8, 0.35f);
    }
    const Color haze = hex(0xC77C8E);
    // Colours blend toward the haze by 1 - exp(-z / 70): about 4 percent at z 3, 63 percent at z
    // 70 and 88 percent at z 150.
    auto fog = [&haze](Color c, float z) { return mix(c, haze, 1.0f - std::exp(-z / 70.0f)); };
    // The skyline at the end of the street.
    Path skyline;
    // Skyline blocks 3 to 8 units wide and 6 to 26 units high stand side by side at z 150,
    // starting at x -60 while x is below 60. The loop's step is the x += w at the end.
    for (float x = -60; x < 60;) {
        const float w = r.range(3.0f, 8.0f), h = r.range(6, 26);
        const Pt a = cam.at(x, g - h, 150), b = cam.at(x + w, g, 150);
        skyline.add(rect(a.x, a.y, b.x - a.x, b.y - a.y));
        x += w;
    }
    fill(cv, as_solid(skyline), hex(0x9A6284));
    // Road and sidewalks.
    fill(cv, cam.ground(g, -3.2f, 3.2f, 3.0f, 400),
         linear({0, 430}, {0, 720},
                gradient({{0, hex(0x6E5066)}, {0.2f, hex(0x4A3A50)}, {1, hex(0x2E2838)}})));
    // The sidewalks run from 3.2 to 7.0 units out on each side, 0.15 above the road, with a kerb
    // face at 3.2.
    for (int side = -1; side <= 1; side += 2) {
        const float sx = static_cast<float>(side);
        fill(cv, cam.ground(g - 0.15f, sx * 3.2f, sx * 7.0f, 3.0f, 400),
             linear({0, 430}, {0, 720}, gradient({{0, hex(0x8A6478)}, {1, hex(0x5A4858)}})));
        fill(cv, cam.wall(sx * 3.2f, g - 0.15f, g, 3.0f, 400), hex(0x9C7E8C));
    }
    // Centre dashes 0.16 wide and 3 units long start every 6 units from z 4.
    for (float z = 4; z < 200; z += 6)
        fill(cv, cam.ground(g, -0.08f, 0.08f, z, z + 3), hex(0xE8DCCF), 0.8f);
    // Buildings on both sides, drawn from the far end forwards.
    struct Block {
        // side is -1 for the left and 1 for the right; z0 to z1 is the block's extent along the
        // street.
        float side, z0, z1, height;
        Color c;
    };
    std::vector<Block> blocks;
    const Color walls[5] = {hex(0x4A3A5A), hex(0x5A4660), hex(0x3E3852), hex(0x604A58),
                            hex(0x463E5E)};
    for (int side = -1; side <= 1; side += 2) {
        // Blocks line each side from z 3 in lengths of 6 to 14, while the next start is below 130.
        // Each has a height of 7 to 20 and a random wall colour.
        float z = 3.0f;
        while (z < 130) {
            const float len = r.range(6, 14);
            blocks.push_back(
                {static_cast<float>(side), z, z + len, r.range(7, 20), walls[r.next() % 5]});
            z += len;
        }
    }
    // Sorting by start depth, farthest first, lets nearer blocks paint over the ones behind them.
    std::sort(blocks.begin(), blocks.end(),
              [](const Block& a, const Block& b) { return a.z0 > b.z0; });
    Path lit_windows;
    for (const Block& b : blocks) {
        const float x = b.side * 7.0f, top = g - b.height;
        const Color face = fog(b.c, b.z0), front = fog(tone(b.c, 0.8f), b.z0);
        // The front face at z0 runs 30 units outward from the street line, away from the road.
        fill(cv,
             cam.quad(x, g, b.z0, x + b.side * 30, g, b.z0, x + b.side * 30, top, b.z0, x, top,
                      b.z0),
             front);
        fill(cv, cam.wall(x, g, top, b.z0, b.z1), face);
        fill(cv, cam.wall(x, top, top + 0.3f, b.z0, b.z1), fog(tone(b.c, 1.2f), b.z0));
        // Windows, floor by floor.
        Path dark;
        // Floors come every 3 units, starting 4 above the ground, while a window's top stays more
        // than 0.5 below the roof line. Along z, windows 1.1 long start every 2.4 from z0 + 1.2
        // while z + 1 is below z1. Each window takes one random draw: 42 percent are lit and
        // gathered for the whole street, and the rest are filled dark at once.
        for (float y = g - 4.0f; y - 1.4f > top + 0.5f; y -= 3.0f)
            for (float z = b.z0 + 1.2f; z + 1.0f < b.z1; z += 2.4f) {
                const Path win = cam.wall(x, y - 1.4f, y, z, z + 1.1f);
                if (r.uni() < 0.42f)
                    lit_windows.add(win);
                else
                    dark.add(win);
            }
        fill(cv, dark, fog(hex(0x2A2438), b.z0));
        // A lit shop front on the ground floor.
        if (r.uni() < 0.6f) {
            const float za = b.z0 + 0.6f, zb = b.z1 - 0.6f;
            // The shop glow is fogged at half the block's depth, so shop fronts stay brighter than
            // their walls.
            fill(cv, cam.wall(x, g - 0.1f, g - 2.4f, za, zb),
                 linear(cam.at(x, g - 2.4f, za), cam.at(x, g, za),
                        gradient({{0, fog(hex(0xFFE4B0), b.z0 * 0.5f)},
                                  {1, fog(hex(0xF0B070), b.z0 * 0.5f)}})));
            Path frames;
            // Vertical frame bars come every 1.6 units, plus one transom bar 1.0 above the ground.
            for (float z = za; z < zb; z += 1.6f)
                frames.add(cam.wall(x, g - 0.1f, g - 2.4f, z, z + 0.08f));
            frames.add(cam.wall(x, g - 1.0f, g - 1.06f, za, zb));
            fill(cv, frames, fog(hex(0x5A4048), b.z0), 0.8f);
            Path spill;
            // The light spill lies on the sidewalk from 0.2 to 2.6 units out from the wall toward
            // the road, and is added to what is below.
            spill.add(cam.ground(g - 0.15f, x - b.side * 0.2f, x - b.side * 2.6f, za, zb));
            glow(cv, spill, hex(0xFFC888), 8, 0.25f, Blend::Add);
            const Color awn = (r.uni() < 0.5f) ? hex(0xB8484E) : hex(0x3E7A78);
            fill(cv,
                 cam.quad(x, g - 2.6f, b.z0 + 0.4f, x - b.side * 0.9f, g - 2.2f, b.z0 + 0.4f,
                          x - b.side * 0.9f, g - 2.2f, b.z1 - 0.4f, x, g - 2.6f, b.z1 - 0.4f),
                 fog(awn, b.z0));
        }
    }
    // Lit windows of all blocks are painted after every block is done: first as a blurred additive
    // halo, then as sharp panes with a vertical gradient.
    const Mask windows = mask_of(cv, lit_windows);
    paint_mask(cv, blurred(cv, windows, 6), solid(hex(0xFFB35C)), 0.45f, Blend::Add);
    paint_mask(cv, windows,
               linear({0, 0}, {0, 600}, gradient({{0, hex(0xFFE3A6)}, {1, hex(0xFFC477)}})));
    // Utility poles with sagging wires.
    std::vector<Pt> tops[2];
    for (int side = 0; side < 2; ++side) {
        const float x = side == 0 ? -6.4f : 6.4f;
        // Poles stand at z 60, 43, 26 and 9 on each side, from far to near, so each side's list of
        // wire points runs in order of depth.
        for (float z = 60; z >= 9; z -= 17) {
            const Pt base = cam.at(x, g, z), top = cam.at(x, g - 9, z);
            const float w = 0.3f * cam.f / z;
            fill(cv, rect(base.x - w / 2, top.y, w, base.y - top.y), fog(hex(0x2A2230), z));
            const Pt arm = cam.at(x - (side == 0 ? -1.0f : 1.0f) * 0.9f, g - 8.4f, z);
            // The cross arm runs from the point mirrored across the pole to the arm point, so it
            // is centred on the pole and 1.8 units long.
            fill(cv,
                 stroke(Path().move(top.x + (arm.x - top.x) * -1.0f, arm.y).line(arm.x, arm.y),
                        0.12f * cam.f / z),
                 fog(hex(0x2A2230), z));
            tops[side].push_back(cam.at(x, g - 8.4f, z));
        }
    }
    Path wires;
    for (const auto& t : tops)
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            const Pt a = t[i], b = t[i + 1];
            // The control point is lowered by 2 x sag because a quadratic curve's midpoint lies
            // halfway toward its control point, so the middle of each wire hangs sag pixels below
            // the straight line. sag is 4 pixels plus 8 percent of the span's width, and the three
            // wires sit 6 pixels apart.
            const float sag = 0.08f * std::fabs(b.x - a.x) + 4;
            for (int k = 0; k < 3; ++k)
                wires.add(stroke(Path()
                                     .move(a.x, a.y + 6.0f * static_cast<float>(k))
                                     .quad((a.x + b.x) / 2,
                                           (a.y + b.y) / 2 + sag * 2 + 6.0f * static_cast<float>(k),
                                           b.x, b.y + 6.0f * static_cast<float>(k)),
                                 1.2f));
        }
    fill(cv, wires, hex(0x231C2C), 0.85f);
    // Street lamps on both kerbs.
    for (int side = -1; side <= 1; side += 2) {
        const float x = static_cast<float>(side) * 3.6f;
        // There are six lamps per side, at z 70, 57.5, 45, 32.5, 20 and 7.5, drawn from far to
        // near. Sizes in pixels are world sizes times f / z.
        for (float z = 70; z >= 7; z -= 12.5f) {
            const Pt base = cam.at(x, g - 0.15f, z), top = cam.at(x, g - 5.2f, z);
            const Pt head = cam.at(x - static_cast<float>(side) * 0.9f, g - 5.1f, z);
            const float w = 0.14f * cam.f / z;
            Path pool;
            // The light pool is a circle of radius 2.4 on the ground, traced with 24 points around
            // a spot nearer the road than the post.
            for (int k = 0; k < 24; ++k) {
                const float t = 6.2832f * static_cast<float>(k) / 24.0f;
                pool.line(cam.at(x * 0.8f + 2.4f * std::cos(t), g, z + 2.4f * std::sin(t)).x,
                          cam.at(x * 0.8f + 2.4f * std::cos(t), g, z + 2.4f * std::sin(t)).y);
            }
            glow(cv, pool.close(), hex(0xFFC987), 3 * cam.f / z, 0.3f, Blend::Add);
            const Color post = fog(hex(0x2C2632), z);
            fill(cv, rect(base.x - w / 2, top.y, w, base.y - top.y), post);
            fill(cv, stroke(Path().move(top.x, top.y).quad(top.x, head.y - w, head.x, head.y), w),
                 post);
            const float hr = 0.22f * cam.f / z;
            glow(cv, ellipse(head.x, head.y + hr * 0.4f, hr * 3, hr * 3), hex(0xFFC476), hr * 3,
                 0.55f, Blend::Add);
            fill(cv, ellipse(head.x, head.y, hr * 1.1f, hr * 0.45f), post);
            fill(cv, ellipse(head.x, head.y + hr * 0.3f, hr * 0.8f, hr * 0.3f), hex(0xFFF2D0));
        }
    }
    // This is the same kind of corner darkening as in the room, centred at (640, 360), slightly
    // weaker and capped at 0.4.
    fill_all(cv, [](float x, float y) {
        const float u = (x - 640) / 760, v = (y - 360) / 480;
        return alpha(hex(0x100818), std::clamp((u * u + v * v) * 0.5f, 0.0f, 0.4f));
    });
    return cv;
}

// ---------------------------------------------------------------------------------------------
// bg_park: a park on a clear day: clouds, trees, grass and a path
// ---------------------------------------------------------------------------------------------

void cloud(Canvas& cv, float cx, float cy, float k, uint64_t seed) {
    Rng r(seed);
    Path p;
    for (int i = 0; i < 9; ++i) {
        // Nine puffs with t from -0.5 to 0.5 spread across 260 k pixels. The radius is 64 k at the
        // centre and 40 k at the ends, times a random 0.8 to 1.15, and each puff sits above the
        // base line by 0.45 of its radius.
        const float t = static_cast<float>(i) / 8.0f - 0.5f;
        const float rad = k * (34 + 30 * (1 - std::fabs(t) * 1.6f)) * r.range(0.8f, 1.15f);
        p.add(ellipse(cx + t * 260 * k, cy - rad * 0.45f, rad, rad * 0.8f));
    }
    p.add(round_rect(cx - 140 * k, cy - 20 * k, 280 * k, 28 * k, 14 * k));
    // One blurred mask serves both passes: a copy shifted by (6, 8) gives a faint shadow, then the
    // cloud itself is painted over it with a vertical gradient.
    const Mask m = blurred(cv, mask_of(cv, as_solid(p)), 3 * k);
    paint_mask(cv, shifted(m, 6, 8), solid(hex(0x7FA9D0)), 0.18f);
    paint_mask(cv, m,
               linear({0, cy - 60 * k}, {0, cy + 8 * k},
                      gradient({{0, hex(0xFFFFFF)}, {0.6f, hex(0xF4F8FC)}, {1, hex(0xD2E0EE)}})));
}

// A crown of leaves made of round clusters: shade, body, light.
void crown(Canvas& cv, float cx, float cy, float rx, float ry, int blobs, Color base, uint64_t seed,
           float shadow = 0.72f) {
    Rng r(seed);
    std::vector<Pt> at;
    std::vector<float> size;
    for (int i = 0; i < blobs; ++i) {
        // d = sqrt(u) spreads the clusters evenly over the ellipse's area instead of crowding them
        // at the centre.
        const float a = r.range(0, 6.2832f), d = std::sqrt(r.uni());
        at.push_back({cx + std::cos(a) * d * rx, cy + std::sin(a) * d * ry});
        // Cluster size scales with the square root of the area per cluster and shrinks from a
        // factor of 1.25 at the centre to 0.8 at the rim. Example: rx 22, ry 26 and 7 clusters
        // give sqrt(81.7), about 9.0, so a central cluster is about 14 pixels times the random
        // factor.
        size.push_back(r.range(0.85f, 1.25f) * std::sqrt(rx * ry / static_cast<float>(blobs)) *
                       1.25f * (1.25f - 0.45f * d));
    }
    Path body;
    for (int i = 0; i < blobs; ++i) body.add(ellipse(at[i].x, at[i].y, size[i], size[i] * 0.9f));
    fill(cv, as_solid(body), tone(base, shadow));
    Path mid, light;
    for (int i = 0; i < blobs; ++i) {
        // up is positive above the centre. Clusters in the lower quarter of the crown's height (up
        // below -0.5) keep only the shaded layer. Those with up from -0.5 get the body colour, and
        // those above -0.1 also get a highlight; both later layers are shifted up and to the left.
        const float up = (cy - at[i].y) / ry;
        if (up < -0.5f) continue;
        mid.add(ellipse(at[i].x - size[i] * 0.15f, at[i].y - size[i] * 0.2f, size[i] * 0.78f,
                        size[i] * 0.68f));
        if (up > -0.1f)
            light.add(ellipse(at[i].x - size[i] * 0.3f, at[i].y - size[i] * 0.38f, size[i] * 0.42f,
                              size[i] * 0.34f));
    }
    fill(cv, as_solid(mid), base);
    fill(cv, as_solid(light), tone(base, 1.22f));
}

Canvas park() {
    Canvas cv = make_canvas(W, H);
    vertical(cv, gradient({{0.0f, hex(0x4E9BE0)}, {0.6f, hex(0x9ACDF2)}, {1.0f, hex(0xD6EEF9)}}), 0,
             430);
    cloud(cv, 300, 120, 1.0f, 1);
    cloud(cv, 760, 210, 0.7f, 2);
    cloud(cv, 1120, 90, 0.9f, 3);
    cloud(cv, 560, 330, 0.45f, 4);
    auto far = [](float x) {
        return 405 + 14 * fbm(x / 40.0f, 0.3f, 3, 9) - 10 * std::sin(x * 0.01f);
    };
    fill(cv, ridge(far), hex(0x93BFA6));
    auto line2 = [](float x) { return 420 + 12 * fbm(x / 26.0f, 2.3f, 3, 10); };
    fill(cv, ridge(line2), hex(0x72A985));
    // The lawn with a fine texture.
    auto lawn = [](float x) { return 432 + 6 * std::sin(x * 0.004f + 1.0f); };
    paint_mask(cv, mask_of(cv, ridge(lawn)), [](float x, float y) {
        const float t = std::clamp((y - 430) / 290, 0.0f, 1.0f);
        const float n = fbm(x / 22.0f, y / 9.0f, 3, 12);
        return tone(mix(hex(0x9CCF72), hex(0x5A9F43), t), 0.9f + 0.2f * n);
    });
    // The path curving away.
    std::vector<Pt> left, right;
    // The path is traced from the viewer (t = 0, y 730, below the canvas) to its far end (t = 1, y
    // 434). y eases so the steps bunch up far away, the centre swings with a sine whose sway
    // shrinks with distance, and the half-width falls from 270 to 10.
    for (int i = 0; i <= 40; ++i) {
        const float t = static_cast<float>(i) / 40.0f;
        const float y = 730 - 296 * (1 - (1 - t) * (1 - t));
        const float c = 600 + 180 * std::sin(t * 2.6f + 0.3f) * (1 - t * 0.6f);
        const float hw = 260 * (1 - t) * (1 - t) + 10;
        left.push_back({c - hw, y});
        right.push_back({c + hw, y});
    }
    Path road;
    for (const Pt& q : left) road.line(q.x, q.y);
    // The right edge is added in reverse, so the left and right points form one closed outline.
    for (size_t i = right.size(); i-- > 0;) road.line(right[i].x, right[i].y);
    road.close();
    glow(cv, road, hex(0x4C7A3A), 6, 0.35f);
    paint_mask(cv, mask_of(cv, road), [](float x, float y) {
        const float n = fbm(x / 14.0f, y / 6.0f, 3, 14);
        return tone(mix(hex(0xEBDDB8), hex(0xD9C08E), std::clamp((y - 430) / 290, 0.0f, 1.0f)),
                    0.93f + 0.12f * n);
    });
    // Trees: a big one on the left, a cherry on the right, small ones far away.
    Rng r(31);
    // These are nine small distant trees between x 380 and 1000, skipping 540 to 700 where the
    // path ends. Each crown has its own seed, 40 + i.
    for (int i = 0; i < 9; ++i) {
        const float x = r.range(380, 1000);
        if (x > 540 && x < 700) continue;
        const float s = r.range(0.5f, 0.8f);
        fill(cv, rect(x - 2 * s, 400, 4 * s, 28), hex(0x6B5A48));
        crown(cv, x, 388 - 10 * s, 22 * s, 26 * s, 7, hex(0x5E9C60), 40 + static_cast<uint64_t>(i));
    }
    fill(cv, ellipse(210, 660, 230, 34), hex(0x2F5A28), 0.35f);
    fill(cv, ellipse(1080, 560, 170, 24), hex(0x2F5A28), 0.3f);
    Path trunk;
    trunk.move(130, 680)
        .cubic(170, 560, 150, 360, 190, 160)
        .line(240, 160)
        .cubic(220, 360, 250, 560, 290, 690)
        .close();
    fill(cv, trunk,
         linear({130, 0}, {290, 0},
                gradient({{0, hex(0x4E3A2C)}, {0.6f, hex(0x6E5440)}, {1, hex(0x3E2E24)}})));
    fill(cv, stroke(Path().move(200, 330).quad(260, 260, 340, 230), 16, 6), hex(0x5A4434));
    // The big crown is centred at y 110 with ry 180, so it reaches past the top of the canvas and
    // covers the top of the trunk at 160.
    crown(cv, 190, 110, 250, 180, 34, hex(0x4F9A4C), 7);
    Path cherry;
    cherry.move(1050, 570)
        .cubic(1066, 500, 1056, 420, 1074, 330)
        .line(1096, 330)
        .cubic(1090, 420, 1100, 500, 1112, 572)
        .close();
    fill(cv, cherry, hex(0x5A4038));
    fill(cv, stroke(Path().move(1080, 420).quad(1030, 380, 990, 330), 9, 4), hex(0x5A4038));
    fill(cv, stroke(Path().move(1086, 400).quad(1140, 370, 1180, 320), 9, 4), hex(0x5A4038));
    // The cherry's crown uses a lighter shadow factor of 0.86, so its pink blossoms are shaded
    // less.
    crown(cv, 1082, 262, 180, 105, 30, hex(0xF4B9C9), 8, 0.86f);
    // Flowers in the grass.
    for (int i = 0; i < 160; ++i) {
        const float x = r.range(0, W), y = r.range(470, 715);
        // Flower size grows with depth, from 1.2 at y 470 to about 3.4 near the bottom, for
        // perspective.
        const float s = 1.2f + 2.2f * (y - 470) / 250;
        const Color c = (i % 3 == 0) ? hex(0xFFE27A) : hex(0xFFFFFF);
        fill(cv, ellipse(x, y, s, s * 0.8f), c, 0.9f);
    }
    // Grass blades in the front.
    Path blades;
    for (int i = 0; i < 260; ++i) {
        // Blades 10 to 26 pixels high grow from y 640 to 730, some rooted below the canvas. All
        // are filled at once as one solid shape at 70 percent.
        const float x = r.range(-10, W + 10), y = r.range(640, 730), h = r.range(10, 26);
        blades.add(brush(
            Path().move(x, y).quad(x + r.range(-3, 3), y - h * 0.6f, x + r.range(-8, 8), y - h),
            3));
    }
    fill(cv, as_solid(blades), hex(0x4A8E3A), 0.7f);
    return cv;
}

// ---------------------------------------------------------------------------------------------
// bg_station: a small platform at night: roof, lights, a lamp, a bench and the rails
// ---------------------------------------------------------------------------------------------

Canvas station() {
    Canvas cv = make_canvas(W, H);
    // The eye looks at (760, 390), right of centre. The platform lies 1.5 units below the eye, and
    // the track bed lies 1.1 below that.
    const Camera cam{760, 390, 640};
    const float g = 1.5f;
    vertical(cv, gradient({{0.0f, hex(0x050818)}, {0.7f, hex(0x161C40)}, {1.0f, hex(0x2E2C58)}}), 0,
             420);
    starfield(cv, 77, 220, 380);
    // Hills and a town beyond the line.
    auto hills = [](float x) {
        return 372 + 20 * fbm(x / 120.0f, 0.7f, 3, 33) - 8 * std::sin(x * 0.008f);
    };
    fill(cv, ridge(hills), hex(0x141733));
    Rng r(12);
    for (int i = 0; i < 90; ++i) {
        const float x = r.range(700, W), y = hills(x) + r.range(4, 30);
        const Color c = (i % 3 == 0) ? hex(0xFFF0C0) : hex(0xFFB868);
        fill(cv, ellipse(x, y, 1.2f, 1.2f), c, 0.9f);
    }
    // The track bed, sleepers and rails.
    const float bed = g + 1.1f;
    // The track bed runs from x 2.5 outward to 40, and the ballast noise covers its part from 2.5
    // to 9.
    fill(cv, cam.ground(bed, 2.5f, 40, 2.0f, 300), hex(0x1A1A26));
    paint_mask(cv, mask_of(cv, cam.ground(bed, 2.5f, 9, 2.0f, 300)), [](float x, float y) {
        return tone(hex(0x3A3840), 0.6f + 0.5f * fbm(x / 3.0f, y / 3.0f, 2, 61));
    });
    Path sleepers;
    // Sleepers are 0.3 deep and come every 0.9 units between x 3 and 6.6. The rails at x 3.9 and
    // 5.4 each get a dark side face and a pale top 0.08 wide.
    for (float z = 2.0f; z < 160; z += 0.9f) sleepers.add(cam.ground(bed, 3.0f, 6.6f, z, z + 0.3f));
    fill(cv, sleepers, hex(0x4A3E3A));
    for (float x : {3.9f, 5.4f}) {
        fill(cv, cam.wall(x, bed - 0.16f, bed, 2.0f, 300), hex(0x2A2A30));
        fill(cv, cam.ground(bed - 0.16f, x - 0.04f, x + 0.04f, 2.0f, 300), hex(0xB8BCD0));
    }
    // Fence and poles beyond the rails.
    Path fence;
    // Fence posts stand every 3 units at x 9, with two rails along them.
    for (float z = 4; z < 120; z += 3) fence.add(cam.wall(9.0f, bed, bed - 1.6f, z, z + 0.12f));
    fence.add(cam.wall(9.0f, bed - 1.5f, bed - 1.6f, 3, 120));
    fence.add(cam.wall(9.0f, bed - 0.8f, bed - 0.88f, 3, 120));
    fill(cv, fence, hex(0x2A2C3E));
    Path catenary;
    // Catenary masts stand at x 7.6 every 22 units, with arms reaching to x 4.6, where the contact
    // wire runs above the track from z 3 to 300.
    for (float z = 8; z < 140; z += 22) {
        catenary.add(cam.wall(7.6f, bed, bed - 6.0f, z, z + 0.25f));
        catenary.add(cam.quad(7.6f, bed - 5.6f, z, 4.6f, bed - 5.6f, z, 4.6f, bed - 5.5f, z, 7.6f,
                              bed - 5.5f, z));
    }
    fill(cv, catenary, hex(0x24263A));
    fill(cv,
         stroke(Path()
                    .move(cam.at(4.6f, bed - 5.3f, 3).x, cam.at(4.6f, bed - 5.3f, 3).y)
                    .line(cam.at(4.6f, bed - 5.3f, 300).x, cam.at(4.6f, bed - 5.3f, 300).y),
                1.4f),
         hex(0x24263A));
    // The platform.
    fill(cv, cam.wall(2.5f, g, bed, 2.0f, 300), hex(0x22242E));
    fill(cv, cam.ground(g, -8, 2.5f, 2.0f, 300),
         linear({0, 390}, {0, 720}, gradient({{0, hex(0x3A3C4E)}, {1, hex(0x5C5E70)}})));
    // A yellow line from 1.7 to 2.05 and a white edge strip from 2.35 to 2.5 lie on the platform
    // surface.
    fill(cv, cam.ground(g, 1.7f, 2.05f, 2.0f, 300), hex(0xD9B640));
    fill(cv, cam.ground(g, 2.35f, 2.5f, 2.0f, 300), hex(0xE8E8EE));
    // Roof with its lights, on pillars.
    const float roof = g - 3.4f;
    // The roof is a plane 3.4 units above the platform, seen from below and reaching to z 90.
    // Beams come every 5 units; the light tubes between them are only collected here and painted
    // near the end, after the pillars.
    fill(cv, cam.ground(roof, -8, 2.2f, 2.0f, 90), hex(0x1C1E2A));
    fill(cv, cam.wall(2.2f, roof, roof + 0.5f, 2.0f, 90), hex(0x2E3040));
    Path beams, tubes;
    for (float z = 3; z < 90; z += 5) beams.add(cam.ground(roof + 0.02f, -8, 2.2f, z, z + 0.3f));
    for (float z = 4.5f; z < 90; z += 5)
        tubes.add(cam.ground(roof + 0.1f, -0.2f, 0.1f, z, z + 1.6f));
    fill(cv, beams, hex(0x2A2C3A));
    // The back wall with a lit vending machine.
    fill(cv, cam.wall(-4.6f, g, roof, 2.0f, 90),
         linear({0, 200}, {0, 720}, gradient({{0, hex(0x262838)}, {1, hex(0x3E4054)}})));
    Path panels;
    for (float z = 3; z < 90; z += 2.5f) panels.add(cam.wall(-4.58f, g, roof, z, z + 0.05f));
    fill(cv, panels, hex(0x1C1E2A));
    {
        // The vending machine's front stands 0.6 out from the back wall, between z 9 and 10.1, and
        // its top lies on the plane 1.8 above the ground.
        const Path front = cam.wall(-4.0f, g, g - 1.8f, 9.0f, 10.1f);
        glow(cv, front, hex(0x9FD4FF), 26, 0.35f, Blend::Add);
        fill(cv, cam.ground(g - 1.8f, -4.6f, -4.0f, 9.0f, 10.1f), hex(0x3A5A7A));
        fill(cv, front, hex(0xD8ECFA));
        Path rows;
        for (int i = 0; i < 3; ++i) {
            const float y = g - 1.65f + 0.22f * static_cast<float>(i);
            for (int k = 0; k < 4; ++k) {
                const float z = 9.08f + 0.26f * static_cast<float>(k);
                rows.add(cam.wall(-4.0f, y, y + 0.13f, z, z + 0.16f));
            }
        }
        const Mask cans = mask_of(cv, rows);
        // The can colours follow 9-pixel columns of the screen and repeat every four columns.
        paint_mask(cv, cans, [](float x, float) {
            const int k = static_cast<int>(x / 9.0f) % 4;
            const Color c[4] = {hex(0xD0463E), hex(0x3F7AC0), hex(0xF0B43C), hex(0x4AA070)};
            return c[k];
        });
        fill(cv, cam.wall(-4.0f, g - 0.45f, g - 0.2f, 9.15f, 9.95f), hex(0x26303C));
        fill(cv, cam.wall(-4.6f, g - 0.02f, g - 1.82f, 10.1f, 10.15f), hex(0x1C1E2A));
    }
    // The bench against the back.
    {
        const float x = -3.9f, z0 = 5.0f, z1 = 7.4f;
        fill(cv, cam.ground(g - 0.45f, x - 0.45f, x, z0, z1), hex(0x8A5A3A));
        fill(cv, cam.wall(x, g - 0.45f, g - 0.38f, z0, z1), hex(0x6A4430));
        fill(cv, cam.wall(x - 0.45f, g - 0.5f, g - 0.95f, z0, z1), hex(0x7A4E34));
        // These are the two legs, one near each end of the seat.
        for (float z : {z0 + 0.1f, z1 - 0.1f})
            fill(cv, cam.wall(x - 0.05f, g, g - 0.45f, z, z + 0.06f), hex(0x2C2C36));
    }
    // Pillars stand every 10 units from z 6 along x -2.2 and reach from the roof to the platform.
    for (float z = 6; z < 90; z += 10) {
        const Pt a = cam.at(-2.2f, roof, z), b = cam.at(-2.2f, g, z);
        fill(cv, rect(a.x - 0.16f * cam.f / z, a.y, 0.32f * cam.f / z, b.y - a.y), hex(0x3C3F52));
    }
    // The tubes glow in three passes: a wide 70-pixel blur, a tighter 14-pixel one, and then the
    // sharp tubes on top.
    const Mask tube_mask = mask_of(cv, tubes);
    paint_mask(cv, blurred(cv, tube_mask, 70), solid(hex(0x9FB8E0)), 0.35f, Blend::Add);
    paint_mask(cv, blurred(cv, tube_mask, 14), solid(hex(0xCFE6FF)), 0.6f, Blend::Add);
    paint_mask(cv, tube_mask, solid(hex(0xF4FAFF)));
    // The tubes mirrored faintly in the polished platform.
    for (float z = 4.5f; z < 40; z += 5) {
        // Each reflection is an ellipse on the platform below a tube, spanning z + 0.2 to z + 1.4,
        // for tubes only up to z 40.
        const Pt a = cam.at(-0.05f, g, z + 0.2f), b = cam.at(-0.05f, g, z + 1.4f);
        const float w = 0.25f * cam.f / z;
        glow(cv, ellipse(a.x, (a.y + b.y) / 2, w, std::fabs(a.y - b.y) * 0.5f + 2), hex(0xCFE0FF),
             w * 0.8f, 0.22f, Blend::Add);
    }
    // Light from the roof on the platform.
    glow(cv, cam.ground(g, -3, 2.5f, 2.0f, 40), hex(0xAFC8F0), 30, 0.18f, Blend::Add);
    // The station sign hanging from the roof.
    {
        // The sign hangs at z 9 between x -0.9 and 0.9, from 0.6 to 1.2 below the roof. Two wires
        // run from the roof line down to its top, 10 pixels in from each end.
        const Pt a = cam.at(-0.9f, roof + 0.6f, 9), b = cam.at(0.9f, roof + 1.2f, 9);
        fill(cv, stroke(Path().move(a.x + 10, cam.at(0, roof, 9).y).line(a.x + 10, a.y), 2),
             hex(0x2A2C3A));
        fill(cv, stroke(Path().move(b.x - 10, cam.at(0, roof, 9).y).line(b.x - 10, a.y), 2),
             hex(0x2A2C3A));
        fill(cv, round_rect(a.x, a.y, b.x - a.x, b.y - a.y, 4), hex(0xF2F4F8));
        fill(cv, rect(a.x, b.y - (b.y - a.y) * 0.28f, b.x - a.x, (b.y - a.y) * 0.14f),
             hex(0x2F7AC0));
        fill(cv, round_rect(a.x + (b.x - a.x) * 0.3f, a.y + 8, (b.x - a.x) * 0.4f, 9, 4),
             hex(0x3A3C4E));
    }
    // The lamp by the platform edge.
    {
        const float x = 1.2f, z = 6.5f;
        // The lamp post stands 3 units tall at x 1.2, z 6.5. Its head is drawn in fixed pixel
        // sizes on top of the projected post.
        const Pt base = cam.at(x, g, z), top = cam.at(x, g - 3.0f, z);
        const float w = 0.12f * cam.f / z;
        Path pool;
        for (int k = 0; k < 32; ++k) {
            const float t = 6.2832f * static_cast<float>(k) / 32.0f;
            const Pt q = cam.at(x + 2.2f * std::cos(t), g, z + 2.2f * std::sin(t));
            pool.line(q.x, q.y);
        }
        glow(cv, pool.close(), hex(0xFFC98A), 40, 0.3f, Blend::Add);
        fill(cv, rect(base.x - w / 2, top.y, w, base.y - top.y), hex(0x2A2C3A));
        fill(cv, rect(base.x - w, base.y - 14, w * 2, 14), hex(0x2A2C3A));
        glow(cv, ellipse(top.x, top.y - 6, 70, 70), hex(0xFFC27A), 40, 0.6f, Blend::Add);
        fill(cv, round_rect(top.x - 14, top.y - 36, 28, 34, 6), hex(0xFFF0C8));
        fill(cv,
             polygon({{top.x - 20, top.y - 36},
                      {top.x + 20, top.y - 36},
                      {top.x + 10, top.y - 48},
                      {top.x - 10, top.y - 48}}),
             hex(0x2A2C3A));
        fill(cv, rect(top.x - 16, top.y - 4, 32, 5), hex(0x2A2C3A));
    }
    // This is the strongest corner darkening of the scenes: a factor of 0.6, capped at 0.5.
    fill_all(cv, [](float x, float y) {
        const float u = (x - 640) / 760, v = (y - 360) / 480;
        return alpha(hex(0x04040C), std::clamp((u * u + v * v) * 0.6f, 0.0f, 0.5f));
    });
    return cv;
}

// ---------------------------------------------------------------------------------------------
// Parts of background sets
// ---------------------------------------------------------------------------------------------

// Warm light of the desk lamp, laid over the room.
Canvas lamp_glow() {
    Canvas cv = make_canvas(300, 300);
    fill_all(cv, [](float x, float y) {
        // d is the distance from the centre in units of the 150-pixel radius. Opacity falls as
        // exp(-4.5 d^2), and the second factor fades it to 0 between d 0.8 and 1, so the square's
        // edges and corners are fully clear. Example: at d 0.5, exp(-1.125) is about 0.32, and
        // times 0.8 gives 0.26. The colour shifts to the second tone only close to the centre.
        const float d = std::hypot(x - 150, y - 150) / 150;
        const float a = std::exp(-d * d * 4.5f) * (1 - std::clamp((d - 0.8f) * 5, 0.0f, 1.0f));
        return alpha(mix(hex(0xFFB860), hex(0xFFF0C8), std::exp(-d * d * 30)), a * 0.8f);
    });
    return cv;
}

// A park bench with wooden slats and iron ends, seen slightly from above.
Canvas bench() {
    Canvas cv = make_canvas(360, 160);
    glow(cv, ellipse(180, 146, 170, 10), hex(0x000000), 6, 0.35f);
    const Color iron = hex(0x34343E), wood = hex(0xB8743E), line = hex(0x5A3418);
    // Both iron ends are drawn from one set of strokes, at x 40 and x 320.
    for (float x : {40.0f, 320.0f}) {
        fill(cv, stroke(Path().move(x - 8, 148).quad(x - 4, 110, x, 96), 7), iron);
        fill(cv, stroke(Path().move(x + 14, 146).quad(x + 10, 116, x + 2, 98), 6), iron);
        fill(cv, stroke(Path().move(x - 2, 98).line(x - 2, 22), 6), iron);
        fill(cv, stroke(Path().move(x - 16, 70).quad(x, 60, x + 18, 74), 6), iron);
    }
    auto plank = [&](float y, float h, float inset) {
        const Path p = round_rect(14 + inset, y, 332 - 2 * inset, h, 3);
        fill(
            cv, p,
            linear({0, y}, {0, y + h}, gradient({{0, tone(wood, 1.15f)}, {1, tone(wood, 0.85f)}})));
        fill(cv, stroke(p, 1.5f), line);
        fill(cv, rect(20 + inset, y + 2, 320 - 2 * inset, 1.5f), hex(0xFFFFFF), 0.25f);
    };
    plank(20, 18, 6);
    plank(44, 18, 6);
    // The seat is a trapezoid seen from above, wider at the front (y 96) than at the back (y 80),
    // with slat seams every 60 pixels.
    fill(cv, polygon({{10, 96}, {350, 96}, {340, 80}, {20, 80}}),
         linear({0, 80}, {0, 96}, gradient({{0, tone(wood, 1.2f)}, {1, wood}})));
    fill(cv, stroke(polygon({{10, 96}, {350, 96}, {340, 80}, {20, 80}}), 1.5f), line);
    for (float x = 80; x < 320; x += 60) fill(cv, rect(x, 81, 1.2f, 14), line, 0.5f);
    plank(96, 12, 0);
    return cv;
}

// Cherry petals drifting in a band across the screen.
Canvas petals() {
    Canvas cv = make_canvas(1280, 200);
    Rng r(23);
    for (int i = 0; i < 150; ++i) {
        const float x = r.range(0, 1280), y = r.range(8, 192), k = r.range(0.6f, 1.3f);
        // The petal outline is built around the origin, roughly 14 wide and 20 tall, then turned
        // by a random angle, scaled by k and moved to (x, y).
        const Path p = spline(
            {{0, -9, true}, {-3, -11}, {-7, -6}, {-5, 4}, {0, 9, true}, {5, 4}, {7, -6}, {3, -11}},
            true);
        const Path petal = transformed(p, {0, 0}, r.range(0, 6.28f), k, {x, y});
        const float depth = r.uni();
        const Color c = mix(hex(0xFFD6E2), hex(0xF58FAE), r.uni() * 0.7f);
        // About 30 percent of the petals are drawn only as a soft glow; the rest get a gradient
        // fill at 95 percent.
        if (depth < 0.3f)
            glow(cv, petal, c, 2.5f, 0.8f);
        else
            fill(cv, petal,
                 linear({x, y - 9 * k}, {x, y + 9 * k}, gradient({{0, tone(c, 1.25f)}, {1, c}})),
                 0.95f);
    }
    return cv;
}

}  // namespace

// Each full background is its own job, while the three parts share one job. The names passed to
// out are the picture names.
void add_backgrounds(Jobs& jobs) {
    jobs.push_back([](const Sink& out) { out("bg_title", title()); });
    jobs.push_back([](const Sink& out) { out("bg_room", room()); });
    jobs.push_back([](const Sink& out) { out("bg_street", street()); });
    jobs.push_back([](const Sink& out) { out("bg_park", park()); });
    jobs.push_back([](const Sink& out) { out("bg_station", station()); });
    jobs.push_back([](const Sink& out) {
        out("bgp_lamp_glow", lamp_glow());
        out("bgp_bench", bench());
        out("bgp_petals", petals());
    });
}

}  // namespace vela::art
