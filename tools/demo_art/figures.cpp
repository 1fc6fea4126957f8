// The two characters of the demo title as sprite sets: a body (with hair, without eyes and
// mouth), four faces, blush and tear parts that share the face's place, and a portrait for the
// message window. Everything is drawn in body coordinates, so one drawing serves the body, the
// face pictures (moved by the face offset) and the portrait (scaled).
#include <cmath>

#include "demo_art/art.h"

namespace vela::art {

namespace {

enum class Mood { Normal, Smile, Surprised, Sad };

// Flat colours with one shade, outlined.
struct Tone {
    // base fills the part, shade is laid inside it, and line is used for its outline.
    Color base, shade, line;
};

// Fills a part and returns its coverage, so that shades can be laid inside it.
Mask part(Canvas& cv, const Path& p, Color c) {
    // The coverage mask is returned so that later shades can be clipped to this part.
    Mask m = mask_of(cv, p);
    paint_mask(cv, m, solid(c));
    return m;
}
// Paints c only where both the part's mask and p cover. A shade path can therefore be a plain
// rectangle reaching past the part. When soft is above 0, p's coverage is blurred first, which
// gives a soft edge.
void shade(Canvas& cv, const Mask& within, const Path& p, Color c, float soft = 0.0f) {
    Mask s = mask_of(cv, p);
    if (soft > 0.0f) s = blurred(cv, s, soft);
    paint_mask(cv, intersect(within, s), solid(c));
}
void outline(Canvas& cv, const Path& p, Color c, float w = 2.2f) { fill(cv, stroke(p, w), c); }
void line(Canvas& cv, const Path& p, Color c, float w = 1.4f) { fill(cv, brush(p, w), c); }
// A part with its shade path and outline in one go.
Mask toned(Canvas& cv, const Path& p, const Tone& t, const Path& shadow, float w = 2.2f) {
    Mask m = part(cv, p, t.base);
    if (!shadow.contours.empty()) shade(cv, m, shadow, t.shade);
    outline(cv, p, t.line, w);
    return m;
}

// The skin tone is shared by both figures.
const Tone kSkin{hex(0xFDE8DC), hex(0xF2C4B2), hex(0x9A5E4E)};

// ---------------------------------------------------------------------------------------------
// Eyes, brows and mouths
// ---------------------------------------------------------------------------------------------

struct FaceLayout {
    // All values are in body coordinates of the figure they belong to.
    float cx, eye_y, eye_dx;  // centre line, eye centre height, half the distance of the eyes
    float eye_w, eye_h;       // size of one eye
    float brow_y, mouth_y;
    Color iris_dark, iris_light, lash, brow;
    bool sharp;  // narrower eyes with a straighter lid
};

// One eye centred at (x, y); side -1 is the figure's right eye (viewer's left), 1 its left.
void eye(Canvas& cv, const FaceLayout& f, float x, float y, float side, Mood mood) {
    // A surprised eye grows by 8% in width and 15% in height.
    const float w = f.eye_w * (mood == Mood::Surprised ? 1.08f : 1.0f);
    const float h = f.eye_h * (mood == Mood::Surprised ? 1.15f : 1.0f);
    // outer and inner are the eye's corners. For Yuki's right eye, x = 183 and w = 30 give outer
    // 168 (viewer's left) and inner 198.
    const float outer = x + side * w * 0.5f, inner = x - side * w * 0.5f;
    // A smiling eye draws only the closed arc and a small lash tick, then returns before the white
    // and iris.
    if (mood == Mood::Smile) {
        // Closed, happy eyes: a lash arc bent upwards.
        const Path arc = Path()
                             .move(outer + side * 2, y + 3)
                             .cubic(outer - side * w * 0.2f, y - h * 0.42f,
                                    inner + side * w * 0.25f, y - h * 0.4f, inner, y + 1);
        fill(cv, stroke(arc, 2.4f, 3.6f), f.lash);
        line(cv, Path().move(outer + side * 1, y + 5).line(outer + side * 6, y + 7), f.lash, 1.6f);
        return;
    }
    // A sad lid sits at y - 0.18h and so covers much of the eye. For Yuki, h = 32 puts the lid at
    // about 135 when sad and at 125 otherwise.
    const float lid = mood == Mood::Sad ? y - h * 0.18f : y - h * 0.5f;  // top of the eye
    // Scales how far the lid curve rises above lid. Sharp eyes use 0.55 for a flatter, straighter
    // lid.
    const float sag = f.sharp ? 0.55f : 0.75f;
    const float bottom = y + h * 0.46f;
    // The white of the eye, between the upper lid and the lower line.
    Path white;
    white.move(outer, y + h * 0.1f)
        .cubic(outer - side * w * 0.12f, lid - h * 0.06f * sag, inner + side * w * 0.3f,
               lid - h * 0.04f, inner, y + h * 0.06f)
        .cubic(inner + side * w * 0.05f, bottom, outer - side * w * 0.25f, bottom + 1, outer,
               y + h * 0.1f)
        .close();
    // wm is the eye white's coverage. The iris, pupil, rim, lid shadow and both lights are clipped
    // to it, so none of them spills past the eye's outline.
    const Mask wm = mask_of(cv, white);
    paint_mask(cv, wm, solid(hex(0xFFFFFF)));
    // Iris with its darker top, pupil, shadow of the lid and two lights.
    const float look = mood == Mood::Sad ? 3.0f : 0.0f;
    // A surprised iris is smaller even though the eye is larger, so more white shows. For Yuki the
    // normal radius is 10.8 and the surprised radius is about 9.1.
    const float ir = w * (mood == Mood::Surprised ? 0.28f : 0.36f);
    const float iry = h * (mood == Mood::Surprised ? 0.34f : 0.46f);
    const float ix = x - side * w * 0.03f, iy = y + h * 0.04f + look;
    const Mask im = intersect(wm, mask_of(cv, ellipse(ix, iy, ir, iry)));
    paint_mask(cv, im,
               linear({ix, iy - iry}, {ix, iy + iry},
                      gradient({{0.0f, f.iris_dark},
                                {0.45f, mix(f.iris_dark, f.iris_light, 0.45f)},
                                {1.0f, f.iris_light}})));
    // A darker pupil about half the iris size, set slightly low.
    paint_mask(cv,
               intersect(im, mask_of(cv, ellipse(ix, iy + iry * 0.05f, ir * 0.48f, iry * 0.55f))),
               solid(tone(f.iris_dark, 0.45f)));
    // A dark ring 1.4 px wide between the iris ellipse and a smaller one, clipped to the visible
    // iris.
    paint_mask(cv,
               intersect(im, subtract(mask_of(cv, ellipse(ix, iy, ir, iry)),
                                      mask_of(cv, ellipse(ix, iy, ir - 1.4f, iry - 1.4f)))),
               solid(tone(f.iris_dark, 0.5f)));
    // A translucent purple band from above the lid down into the eye, clipped to the white, for
    // the shadow of the lid.
    paint_mask(
        cv, intersect(wm, mask_of(cv, rect(x - w, lid - h, w * 2, h * 0.55f + (y - lid) * 0.35f))),
        solid(alpha(hex(0x3A2A5A), 0.22f)));
    // The large light is set up and toward the outer corner. The small one below sits on the
    // opposite side.
    paint_mask(cv,
               intersect(wm, mask_of(cv, ellipse(ix - side * ir * 0.35f, iy - iry * 0.35f,
                                                 ir * 0.42f, iry * 0.34f))),
               solid(hex(0xFFFFFF)));
    paint_mask(cv,
               intersect(wm, mask_of(cv, ellipse(ix + side * ir * 0.35f, iy + iry * 0.5f, ir * 0.2f,
                                                 ir * 0.2f))),
               solid(alpha(hex(0xFFFFFF), 0.85f)));
    // Upper lash line: thick, thinning to the inner corner, with a flick at the outer end.
    const Path lash = Path()
                          .move(outer + side * 3.5f, y + h * 0.02f)
                          .cubic(outer - side * w * 0.12f, lid - h * 0.08f * sag,
                                 inner + side * w * 0.3f, lid - h * 0.06f, inner, y + h * 0.06f);
    // Sharp eyes get a thinner lash.
    fill(cv, stroke(lash, f.sharp ? 3.8f : 4.4f, 1.2f), f.lash);
    // The extra flick at the outer end is drawn only for eyes that are not sharp.
    if (!f.sharp)
        line(cv,
             Path().move(outer + side * 1, y - h * 0.05f).line(outer + side * 5.5f, y - h * 0.2f),
             f.lash, 2.2f);
    // A fold above the lid and a short lower line at the outer side.
    line(cv,
         Path()
             .move(outer - side * w * 0.1f, lid - 2.5f)
             .quad(x, lid - h * 0.18f - 2.5f, inner + side * w * 0.25f, lid - 1.0f),
         alpha(f.lash, 0.55f), 1.1f);
    // The short lower line runs from the outer corner toward the middle of the eye.
    line(cv,
         Path()
             .move(outer - side * 1, y + h * 0.2f)
             .quad(outer - side * w * 0.3f, bottom, x - side * w * 0.05f, bottom + 0.5f),
         alpha(f.lash, 0.7f), 1.3f);
}

void brows(Canvas& cv, const FaceLayout& f, Mood mood) {
    for (float side : {-1.0f, 1.0f}) {
        const float x = f.cx + side * f.eye_dx;
        // y_in is the brow's inner end, y_out its outer end, and arch lifts the curve's middle.
        float y_in = f.brow_y, y_out = f.brow_y + 1, arch = -3;
        if (mood == Mood::Surprised) y_in = y_out = f.brow_y - 7, arch = -5;
        // Sad brows slant up toward the middle, with the inner end 6 px higher and the outer end 3
        // px lower.
        if (mood == Mood::Sad) y_in = f.brow_y - 6, y_out = f.brow_y + 3, arch = -1;
        if (mood == Mood::Smile) y_in = y_out = f.brow_y - 2;
        // A brow spans about the eye's width plus 3 px at each end.
        const float half = f.eye_w * 0.5f;
        const Path b =
            Path()
                .move(x - side * (half - 3), y_in)
                .quad(x + side * 2, (y_in + y_out) * 0.5f + arch, x + side * (half + 3), y_out);
        fill(cv, stroke(b, f.sharp ? 3.0f : 2.2f, 1.0f), f.brow);
    }
}

void mouth(Canvas& cv, const FaceLayout& f, Mood mood) {
    const float x = f.cx, y = f.mouth_y;
    const Color lip = hex(0x8A3A3A);
    switch (mood) {
        case Mood::Normal:
            line(cv, Path().move(x - 6, y).quad(x, y + 1.5f, x + 6, y - 0.5f), lip, 1.8f);
            break;
        case Mood::Smile: {
            // The open smile is an upper curve with a deep lower curve. Its lighter tongue shade
            // is clipped to the mouth shape through part and shade.
            Path open;
            open.move(x - 9, y - 1)
                .quad(x, y + 1, x + 9, y - 1)
                .cubic(x + 7, y + 9, x - 7, y + 9, x - 9, y - 1)
                .close();
            const Mask m = part(cv, open, hex(0xA33E46));
            shade(cv, m, ellipse(x, y + 8, 6, 4), hex(0xEE8C92));
            outline(cv, open, lip, 1.4f);
            break;
        }
        case Mood::Surprised: {
            // The surprised mouth is an oval with the same tongue treatment.
            const Path o = ellipse(x, y + 2, 4.5f, 6);
            const Mask m = part(cv, o, hex(0x9E3A44));
            shade(cv, m, ellipse(x, y + 6, 3.5f, 2.5f), hex(0xE07C86));
            outline(cv, o, lip, 1.4f);
            break;
        }
        case Mood::Sad:
            // The sad line bends up in the middle, with the control point above both ends.
            line(cv, Path().move(x - 6, y + 2).quad(x, y - 2.5f, x + 6, y + 2), lip, 1.8f);
            break;
    }
}

void face(Canvas& cv, const FaceLayout& f, Mood mood) {
    brows(cv, f, mood);
    // The eyes sit at cx - eye_dx and cx + eye_dx. For Yuki that is x 183 and 237 at y 141.
    eye(cv, f, f.cx - f.eye_dx, f.eye_y, -1.0f, mood);
    eye(cv, f, f.cx + f.eye_dx, f.eye_y, 1.0f, mood);
    mouth(cv, f, mood);
}

void blush(Canvas& cv, const FaceLayout& f) {
    for (float side : {-1.0f, 1.0f}) {
        // Each cheek sits 2 px outside the eye centre and 0.75 of the eye height below it; for
        // Yuki that is y = 165. A soft glow comes first, then three slanted hatch strokes 6 px
        // apart.
        const float x = f.cx + side * (f.eye_dx + 2), y = f.eye_y + f.eye_h * 0.75f;
        glow(cv, ellipse(x, y, f.eye_w * 0.5f, 6), hex(0xFF7F8F), 4, 0.5f);
        for (int i = 0; i < 3; ++i) {
            const float lx = x - 7 + static_cast<float>(i) * 6;
            line(cv, Path().move(lx + 3, y - 3).line(lx - 2, y + 3), hex(0xF0606E), 1.3f);
        }
    }
}

void tear(Canvas& cv, const FaceLayout& f) {
    // Only the figure's left eye (viewer's right) gets a tear. For Yuki it starts at x = 243, y =
    // 157, and the drop reaches y + 25 = 182, inside the face box that ends at 200.
    const float x = f.cx + f.eye_dx + f.eye_w * 0.2f, y = f.eye_y + f.eye_h * 0.5f;
    fill(cv, brush(Path().move(x, y - 2).quad(x + 1, y + 8, x + 0.5f, y + 16), 3.0f), hex(0xBFE6FF),
         0.8f);
    Path drop;
    drop.move(x + 0.5f, y + 12)
        .cubic(x + 5, y + 19, x + 5, y + 24, x + 0.5f, y + 25)
        .cubic(x - 4, y + 24, x - 4, y + 19, x + 0.5f, y + 12)
        .close();
    fill(cv, drop, hex(0xA8DCFF), 0.9f);
    outline(cv, drop, hex(0x5A9CD0), 1.0f);
    fill(cv, ellipse(x - 1, y + 20, 1.2f, 2), hex(0xFFFFFF));
}

// ---------------------------------------------------------------------------------------------
// Yuki: tall, long dark-blue hair, cream school blazer, plaid skirt
// ---------------------------------------------------------------------------------------------

constexpr float kYc = 210;  // Yuki's centre line

// In order: cx 210, eye_y 141, eye_dx 27, eye_w 30, eye_h 32, brow_y 121, mouth_y 176, then iris
// dark and light, lash and brow colours, and sharp false. Every feature falls inside the face box
// at 130..290 by 80..200.
const FaceLayout kYukiFace{
    kYc,           141,           27,   30, 32, 121, 176, hex(0x1E2C74), hex(0x7FA0F0),
    hex(0x1A1530), hex(0x1E2250), false};

const Tone kYHair{hex(0x2C3B7E), hex(0x1C2658), hex(0x111632)};
const Tone kBlazer{hex(0xEADFC8), hex(0xCDBA9C), hex(0x6A553E)};
const Tone kSkirt{hex(0x34426E), hex(0x252F52), hex(0x161C36)};
const Tone kTights{hex(0x2C2C3C), hex(0x1E1E2A), hex(0x121218)};

// Parts go from back to front, and each part covers the ones painted before it, so the order sets
// the overlaps. Eyes and mouth are not drawn here; face() adds them to the face pictures and the
// portrait.
void yuki(Canvas& cv) {
    // Long hair behind everything.
    const Path back = spline(mirrored({{kYc, 30},
                                       {160, 40},
                                       {128, 80},
                                       {116, 150},
                                       {110, 240},
                                       {98, 330},
                                       {92, 410, true},
                                       {110, 396},
                                       {112, 440, true},
                                       {130, 414},
                                       {140, 452, true},
                                       {156, 420},
                                       {170, 444, true},
                                       {186, 420},
                                       {kYc, 430}},
                                      kYc),
                             true);
    const Mask bm = part(cv, back, kYHair.shade);
    // A darker, widely blurred shade on the lower back hair.
    shade(cv, bm, rect(80, 260, 260, 200), tone(kYHair.shade, 0.85f), 12);
    outline(cv, back, kYHair.line);

    // Legs in dark tights, under the skirt.
    const Path leg = spline(
        {{160, 540}, {206, 548}, {204, 620}, {198, 700, true}, {164, 700, true}, {160, 620}}, true);
    for (const Path& l : {leg, mirror(leg, kYc)}) {
        const Mask m = part(cv, l, kTights.base);
        // The sheen gradient is given in fixed x 150..215 and fades to transparent at both ends.
        paint_mask(cv, m,
                   linear({150, 0}, {215, 0},
                          gradient({{0.0f, alpha(hex(0xFFFFFF), 0)},
                                    {0.45f, alpha(hex(0x9090B8), 0.25f)},
                                    {0.6f, alpha(hex(0xFFFFFF), 0)}})));
        outline(cv, l, kTights.line);
    }

    // Pleated skirt.
    std::vector<Knot> hem;
    // Thirteen hem knots run from x 322 down to 98, alternating between y 574 and 582 so that the
    // pleats zigzag. The two waist corners at 438 come first, so the outline closes from the right
    // hem back to the waist.
    for (int i = 0; i <= 12; ++i) {
        const float t = static_cast<float>(i) / 12.0f;
        hem.push_back({kYc + 112 - 224 * t, 574 + (i % 2 ? 8.0f : 0.0f), true});
    }
    std::vector<Knot> skirt_k = {{kYc - 68, 438, true}, {kYc + 68, 438, true}};
    skirt_k.insert(skirt_k.end(), hem.begin(), hem.end());
    const Path skirt = spline(skirt_k, true);
    const Mask sm = part(cv, skirt, kSkirt.base);
    paint_mask(cv, sm, [](float x, float y) {
        // Pleats fan out from above the waist; light and dark panels, with a plaid line pattern.
        const float a = std::atan2(x - kYc, y - 250) * 24.0f;
        const float panel = std::sin(a);
        Color c = panel > 0 ? kSkirt.base : kSkirt.shade;
        // The +100 keeps fmod's argument positive, since the skirt starts at y 438. A lighter line
        // is drawn every 34 px.
        const float band = std::fmod(y - 438 + 100, 34.0f);
        if (band < 3.0f) c = mix(c, hex(0x8C9BD0), 0.6f);
        // The +100 likewise keeps a positive. A red thread shows where fmod(a, π) is near π/2.
        if (std::fabs(std::fmod(a + 100.0f, 3.14159f) - 1.57f) < 0.12f)
            c = mix(c, hex(0xC05060), 0.5f);
        return c;
    });
    outline(cv, skirt, kSkirt.line);

    // Neck with the shadow of the chin.
    const Path neck = polygon({{196, 170}, {224, 170}, {229, 230}, {191, 230}});
    const Mask nm = part(cv, neck, kSkin.base);
    // A chin shadow across the top of the neck, clipped to it.
    shade(cv, nm, ellipse(kYc, 186, 30, 16), kSkin.shade);
    outline(cv, neck, kSkin.line, 1.8f);

    // Arms, behind the body at the shoulders.
    const Path sleeve = spline({{142, 232},
                                {118, 248},
                                {106, 300},
                                {101, 372},
                                {104, 440},
                                {106, 472, true},
                                {130, 474, true},
                                {131, 420},
                                {136, 350},
                                {146, 292}},
                               true);
    const Path hand = spline({{107, 472},
                              {103, 492},
                              {104, 512},
                              {110, 528},
                              {118, 533},
                              {124, 525},
                              {126, 508},
                              {130, 496},
                              {131, 474}},
                             true);
    // m = 0 draws the given arm and m = 1 its mirror about kYc. The hand comes first and the
    // sleeve then covers the wrist, with a white shirt cuff between them.
    for (float m : {0.0f, 1.0f}) {
        const Path s = m > 0 ? mirror(sleeve, kYc) : sleeve;
        const Path h = m > 0 ? mirror(hand, kYc) : hand;
        toned(cv, h, kSkin, m > 0 ? rect(280, 500, 40, 40) : rect(100, 500, 40, 40), 1.8f);
        const Path thumb = Path().move(129, 488).quad(124, 500, 122, 512);
        line(cv, m > 0 ? mirror(thumb, kYc) : thumb, kSkin.line, 1.3f);
        // The cuff centre is x 118, or 2 * 210 - 118 = 302 on the mirrored arm.
        const float sx = m > 0 ? 2 * kYc - 118 : 118;
        fill(cv, round_rect(sx - 12, 464, 24, 10, 3), hex(0xFFFFFF));
        toned(cv, s, kBlazer, m > 0 ? rect(2 * kYc - 138, 230, 30, 250) : rect(108, 230, 30, 250));
        line(cv, Path().move(sx - 10, 372).quad(sx, 366, sx + 8, 376), kBlazer.line, 1.2f);
        line(cv, Path().move(sx - 12, 458).line(sx + 12, 458), kBlazer.line, 1.2f);
    }

    // Blazer body: shoulders to the hem, a V over the shirt and the ribbon.
    const Path body = spline(mirrored({{kYc, 212},
                                       {188, 212},
                                       {160, 224},
                                       {136, 238},
                                       {130, 270},
                                       {140, 332},
                                       {150, 396},
                                       {144, 462},
                                       {148, 482, true},
                                       {kYc, 492, true}},
                                      kYc),
                             true);
    const Mask bodym = part(cv, body, kBlazer.base);
    // A shade down the figure's right side of the blazer, clipped to the body.
    shade(cv, bodym, rect(120, 220, 34, 280), kBlazer.shade);
    // The white shirt V reaches down to y 370. The lapels on both sides are laid over its edges.
    const Path v = polygon({{191, 212}, {kYc, 370}, {229, 212}});
    const Mask vm = part(cv, v, hex(0xFFFFFF));
    shade(cv, vm, rect(180, 212, 60, 26), hex(0xDCE2EE));
    const Path lapel =
        polygon({{190, 212}, {166, 230}, {180, 268}, {171, 280}, {205, 372}, {209, 372}});
    for (const Path& l : {lapel, mirror(lapel, kYc)}) toned(cv, l, kBlazer, Path(), 1.6f);
    // The front opening runs from the V down to the hem, with gold buttons 6 px to its side at y
    // 398 and 440.
    line(cv, Path().move(kYc, 372).line(kYc, 488), kBlazer.line, 1.6f);
    for (float y : {398.0f, 440.0f}) {
        fill(cv, ellipse(kYc + 6, y, 4.5f, 4.5f), hex(0xC79A48));
        outline(cv, ellipse(kYc + 6, y, 4.5f, 4.5f), hex(0x6A4E22), 1.0f);
    }
    for (float m : {0.0f, 1.0f}) {
        const Path pocket = polygon({{150, 438}, {188, 436}, {188, 446}, {151, 448}});
        toned(cv, m > 0 ? mirror(pocket, kYc) : pocket, kBlazer, Path(), 1.4f);
    }
    const Path emblem =
        spline({{240, 282}, {254, 282}, {254, 292}, {247, 300, true}, {240, 292}}, true);
    fill(cv, emblem, hex(0x34426E));
    outline(cv, emblem, hex(0xC79A48), 1.2f);
    // The body outline is drawn after the pockets and emblem but before the collar and ribbon,
    // which go over it.
    outline(cv, body, kBlazer.line);
    // Shirt collar and ribbon.
    const Path collar = polygon({{194, 208}, {kYc, 222}, {196, 236}, {186, 222}});
    for (const Path& c : {collar, mirror(collar, kYc)})
        toned(cv, c, {hex(0xFFFFFF), {}, hex(0x8A8FA0)}, Path(), 1.2f);
    const Tone ribbon{hex(0xCC3A44), hex(0x9A2430), hex(0x5A1018)};
    const Path tails = polygon({{206, 234}, {198, 276}, {204, 272}, {209, 278}, {214, 236}});
    for (const Path& t : {tails, mirror(tails, kYc)}) toned(cv, t, ribbon, Path(), 1.2f);
    const Path loop = spline({{208, 232}, {190, 222, true}, {188, 238}, {192, 246, true}}, true);
    for (const Path& l : {loop, mirror(loop, kYc)})
        toned(cv, l, ribbon, ellipse(kYc, 246, 30, 6), 1.3f);
    toned(cv, round_rect(203, 228, 14, 14, 4), ribbon, Path(), 1.3f);

    // Face.
    const Path skin = spline({{158, 96},
                              {160, 140},
                              {174, 172},
                              {kYc, 193, true},
                              {246, 172},
                              {260, 140},
                              {262, 96},
                              {kYc, 40}},
                             true);
    // Chin point at (210, 193). A blurred shade on the forehead band 60..112 sits under where the
    // fringe will go.
    const Mask fm = part(cv, skin, kSkin.base);
    shade(cv, fm, rect(140, 60, 140, 52), kSkin.shade, 6);
    outline(cv, skin, kSkin.line);
    // A short nose tick.
    line(cv, Path().move(212, 158).line(210, 161), alpha(kSkin.line, 0.7f), 1.6f);

    // Side locks over the shoulders and the fringe.
    const Path lock = spline({{160, 92},
                              {148, 130},
                              {145, 180},
                              {150, 232},
                              {148, 276},
                              {155, 312, true},
                              {160, 282},
                              {164, 238},
                              {166, 180},
                              {168, 130},
                              {172, 100}},
                             true);
    for (const Path& l : {lock, mirror(lock, kYc)}) {
        // Each side lock is shaded lower down and outlined, and goes over the face edge.
        const Mask lm = part(cv, l, kYHair.base);
        shade(cv, lm, rect(130, 200, 160, 140), kYHair.shade, 8);
        outline(cv, l, kYHair.line);
    }
    const Path fringe = spline({{150, 122, true},
                                {146, 80},
                                {170, 44},
                                {kYc, 30},
                                {250, 44},
                                {274, 80},
                                {270, 122, true},
                                {258, 96},
                                {250, 118, true},
                                {240, 92},
                                {229, 116, true},
                                {218, 90},
                                {206, 122, true},
                                {196, 92},
                                {184, 114, true},
                                {174, 94},
                                {164, 118, true},
                                {156, 100}},
                               true);
    // hm is the fringe's mask. The light ring and the shade are clipped to it, so the ring's
    // zigzag shows only on the hair.
    const Mask hm = part(cv, fringe, kYHair.base);
    shade(cv, hm, rect(140, 92, 140, 40), kYHair.shade, 4);
    // The ring of light on the hair.
    Path ring;
    ring.move(152, 72)
        .quad(kYc, 50, 268, 72)
        .line(262, 82)
        .line(250, 76)
        .line(240, 86)
        .line(226, 74)
        .line(214, 84)
        .line(200, 74)
        .line(188, 84)
        .line(176, 76)
        .line(164, 84)
        .close();
    shade(cv, hm, ring, hex(0x6E84D0), 1.5f);
    // Four thin strands drawn as half-transparent lines.
    for (float x : {176.0f, 198.0f, 222.0f, 244.0f})
        line(cv, Path().move(x + 4, 48).quad(x - 2, 80, x - 4, 110), alpha(kYHair.line, 0.5f),
             1.2f);
    outline(cv, fringe, kYHair.line);
    // A star-shaped hair clip.
    const Path clip = star(170, 80, 9, 4, 5, 0.2f);
    fill(cv, clip, hex(0xF6D46A));
    outline(cv, clip, hex(0x8A6A20), 1.2f);
}

// ---------------------------------------------------------------------------------------------
// Haru: shorter, spiky brown hair, a hoodie with the hands in its pocket, trousers
// ---------------------------------------------------------------------------------------------

constexpr float kHc = 200;

const FaceLayout kHaruFace{
    kHc,           153,           25,  28, 25, 128, 188, hex(0x5A3214), hex(0xE0A050),
    hex(0x2A1A10), hex(0x4A2A14), true};

const Tone kHHair{hex(0x8E5A32), hex(0x663C20), hex(0x2E1A0C)};
const Tone kHoodie{hex(0x3E9A8C), hex(0x2C7568), hex(0x173F38)};
const Tone kTrousers{hex(0x3C4256), hex(0x2A2F40), hex(0x151822)};

// Builds 2*spikes + 1 knots on the ellipse from angle from to angle to. Odd knots are tips, pushed
// out to reach times the radius, turned by sweep and flagged. Haru's back hair uses 10 spikes,
// which gives 21 knots about 0.186 rad apart with tips at 1.12 of the radius. The spline is left
// open for the caller to close.
Path spiky_outline(float cx, float cy, float rx, float ry, int spikes, float from, float to,
                   float reach, float sweep) {
    std::vector<Knot> k;
    for (int i = 0; i <= spikes * 2; ++i) {
        const float t = from + (to - from) * static_cast<float>(i) / static_cast<float>(spikes * 2);
        const bool tip = i % 2 == 1;
        const float r = tip ? reach : 1.0f;
        const float a = t + (tip ? sweep : 0.0f);
        k.push_back({cx + std::cos(a) * rx * r, cy + std::sin(a) * ry * r, tip});
    }
    return spline(k, false);
}

void haru(Canvas& cv) {
    // Hair behind the head.
    Path back = spiky_outline(kHc, 130, 68, 80, 10, 2.85f, 6.57f, 1.12f, 0.12f);
    // Three straight lines down to neck level close the open arc.
    back.line(kHc + 56, 200).line(kHc, 214).line(kHc - 56, 200).close();
    fill(cv, back, kHHair.shade);
    outline(cv, back, kHHair.line);

    // Trousers.
    const Path legs = spline({{132, 440, true},
                              {268, 440, true},
                              {272, 540},
                              {266, 640, true},
                              {208, 640, true},
                              {202, 540, true},
                              {198, 540, true},
                              {192, 640, true},
                              {134, 640, true},
                              {128, 540}},
                             true);
    const Mask lm = part(cv, legs, kTrousers.base);
    // A soft shade down the middle and narrower ones at both outer sides, each clipped to the
    // trousers.
    shade(cv, lm, rect(180, 440, 40, 200), kTrousers.shade, 10);
    shade(cv, lm, rect(120, 440, 30, 200), kTrousers.shade, 6);
    shade(cv, lm, rect(252, 440, 30, 200), kTrousers.shade, 6);
    outline(cv, legs, kTrousers.line);
    line(cv, Path().move(166, 560).line(164, 640), alpha(kTrousers.line, 0.6f), 1.3f);
    line(cv, Path().move(234, 560).line(236, 640), alpha(kTrousers.line, 0.6f), 1.3f);

    // The hood lying on the back, seen around the neck.
    const Path hood =
        spline({{132, 250}, {150, 212}, {kHc, 200}, {250, 212}, {268, 250}, {kHc, 268}}, true);
    // The hood lies behind the neck, so it is drawn first.
    toned(cv, hood, kHoodie, rect(120, 200, 160, 24));
    // Neck.
    const Path neck = polygon({{186, 186}, {214, 186}, {217, 246}, {183, 246}});
    const Mask nm = part(cv, neck, kSkin.base);
    shade(cv, nm, ellipse(kHc, 204, 30, 16), kSkin.shade);
    outline(cv, neck, kSkin.line, 1.8f);

    // Hoodie body.
    const Path body = spline(mirrored({{kHc, 246},
                                       {170, 238},
                                       {140, 246},
                                       {116, 262},
                                       {112, 300},
                                       {118, 370},
                                       {122, 442, true},
                                       {kHc, 446, true}},
                                      kHc),
                             true);
    const Mask bodym = part(cv, body, kHoodie.base);
    shade(cv, bodym, rect(100, 240, 36, 220), kHoodie.shade, 4);
    shade(cv, bodym, rect(264, 240, 40, 220), kHoodie.shade, 4);
    outline(cv, body, kHoodie.line);
    // A ribbed hem band, with lines every 10 px from x 130 to 270.
    const Path hem = round_rect(120, 436, 160, 24, 6);
    toned(cv, hem, {tone(kHoodie.base, 0.9f), kHoodie.shade, kHoodie.line}, rect(120, 450, 160, 12),
          2.0f);
    for (float x = 130; x < 275; x += 10)
        line(cv, Path().move(x, 440).line(x, 456), alpha(kHoodie.line, 0.35f), 1.0f);
    // The opening of the hood around the neck, its lining and drawstrings.
    const Path rim = spline(
        {{160, 240}, {kHc, 262, true}, {240, 240}, {228, 230}, {kHc, 246}, {172, 230}}, true);
    // The hood opening is lined in cream.
    toned(cv, rim, {hex(0xF1E6D2), hex(0xD8C8AE), kHoodie.line}, Path(), 1.8f);
    for (float side : {-1.0f, 1.0f}) {
        // The cords sit at x 189 and 211. A grey 3.2-px stroke under a white 2.0-px stroke gives
        // an outlined cord ending in a metal tip.
        const float x = kHc + side * 11;
        const Path cord = Path().move(x, 256).quad(x - side * 2, 290, x + side * 1, 320);
        fill(cv, stroke(cord, 3.2f), hex(0x7A7A80));
        fill(cv, stroke(cord, 2.0f), hex(0xFFFFFF));
        fill(cv, round_rect(x + side * 1 - 2.5f, 318, 5, 10, 2), hex(0xB8BCC8));
        outline(cv, round_rect(x + side * 1 - 2.5f, 318, 5, 10, 2), hex(0x50545C), 1.0f);
    }

    // Arms bent, the hands hidden in the pocket.
    const Path sleeve = spline({{134, 252},
                                {112, 268},
                                {98, 310},
                                {92, 356},
                                {104, 392},
                                {140, 420, true},
                                {156, 396, true},
                                {126, 368},
                                {124, 330},
                                {136, 290}},
                               true);
    // Both arms bend inward to the pocket. The shade rectangle is clipped to each sleeve.
    for (const Path& s : {sleeve, mirror(sleeve, kHc)}) {
        const Mask m = part(cv, s, kHoodie.base);
        shade(cv, m, Path().add(rect(70, 330, 260, 80)), kHoodie.shade, 10);
        outline(cv, s, kHoodie.line);
    }
    line(cv, Path().move(108, 340).quad(116, 352, 112, 366), kHoodie.line, 1.3f);
    line(cv, mirror(Path().move(108, 340).quad(116, 352, 112, 366), kHc), kHoodie.line, 1.3f);
    // The pocket comes after the sleeves, so it covers where the arms end and the hands stay
    // hidden.
    const Path pocket =
        spline({{146, 372, true}, {254, 372, true}, {266, 432, true}, {134, 432, true}}, true);
    toned(cv, pocket, kHoodie, rect(130, 420, 140, 14), 2.0f);
    line(cv, Path().move(150, 378).line(140, 426), alpha(kHoodie.line, 0.6f), 1.3f);
    line(cv, Path().move(250, 378).line(260, 426), alpha(kHoodie.line, 0.6f), 1.3f);
    // A small print on the chest.
    fill(cv, star(228, 300, 9, 4, 5), hex(0xF4E3B0));

    // Face with the ears.
    const Path ear = spline({{150, 140}, {140, 138}, {138, 156}, {148, 172}, {154, 168}}, true);
    // The ears are drawn before the face, so the face covers their inner edge.
    for (const Path& e : {ear, mirror(ear, kHc)}) toned(cv, e, kSkin, Path(), 1.8f);
    const Path skin = spline({{148, 108},
                              {150, 150},
                              {164, 186},
                              {kHc, 206, true},
                              {236, 186},
                              {250, 150},
                              {252, 108},
                              {kHc, 60}},
                             true);
    const Mask fm = part(cv, skin, kSkin.base);
    // A blurred forehead shade under the fringe.
    shade(cv, fm, rect(130, 70, 140, 66), kSkin.shade, 6);
    outline(cv, skin, kSkin.line);
    line(cv, Path().move(202, 170).line(200, 173), alpha(kSkin.line, 0.7f), 1.6f);

    // Short locks in front of the ears.
    const Path side =
        spline({{150, 96}, {141, 130}, {144, 168}, {150, 190, true}, {156, 160}, {160, 120}}, true);
    // Short locks in front of the ears, over the face edge.
    for (const Path& l : {side, mirror(side, kHc)}) {
        const Mask m = part(cv, l, kHHair.base);
        shade(cv, m, rect(130, 150, 140, 50), kHHair.shade, 6);
        outline(cv, l, kHHair.line, 2.0f);
    }
    // Spiky fringe over the forehead.
    std::vector<Knot> k = {{140, 150, true}, {136, 100}, {160, 62},       {kHc, 50},
                           {240, 62},        {264, 100}, {260, 150, true}};
    // Eleven fringe tips from right to left follow the outline knots, and every second one is
    // flagged. The closed spline runs back to the first knot.
    const float tips[][2] = {{252, 118}, {244, 134}, {236, 112}, {224, 138}, {214, 114}, {202, 140},
                             {192, 112}, {180, 136}, {170, 110}, {160, 132}, {152, 112}};
    for (size_t i = 0; i < sizeof tips / sizeof tips[0]; ++i)
        k.push_back({tips[i][0], tips[i][1], i % 2 == 1});
    const Path fringe = spline(k, true);
    const Mask hm = part(cv, fringe, kHHair.base);
    shade(cv, hm, rect(130, 110, 140, 40), kHHair.shade, 4);
    Path ring;
    ring.move(146, 84)
        .quad(kHc, 64, 256, 84)
        .line(250, 94)
        .line(238, 86)
        .line(226, 96)
        .line(212, 86)
        .line(200, 96)
        .line(188, 86)
        .line(174, 96)
        .line(160, 88)
        .close();
    // Like Yuki's, the light ring is clipped to the fringe's mask.
    shade(cv, hm, ring, hex(0xD09060), 1.5f);
    outline(cv, fringe, kHHair.line);
    // A strand sticking up.
    const Path tuft =
        spline({{194, 56, true}, {198, 34}, {214, 22, true}, {206, 36}, {206, 56, true}}, true);
    // The tuft is drawn last, so it sits over the fringe.
    toned(cv, tuft, kHHair, Path(), 1.8f);
}

// ---------------------------------------------------------------------------------------------
// Pictures of one character
// ---------------------------------------------------------------------------------------------

struct Figure {
    const char* name;
    int w, h, face_x, face_y;
    void (*draw)(Canvas&);
    const FaceLayout* face;
    Color backdrop;
    // The body y that the portrait places at its top.
    float portrait_top;  // body y shown at the portrait's top
};

// The portrait: the head and shoulders in a round backdrop.
Canvas portrait(const Figure& f) {
    // The figure is drawn at scale 0.74 with an offset that puts the face centre line at x 100 and
    // portrait_top at the top. For Yuki, ox = 100 - 210 * 0.74 = -55.4 and oy = -20 * 0.74 =
    // -14.8.
    Canvas cv = make_canvas(200, 200);
    cv.scale = 0.74f;
    cv.ox = 100 - f.face->cx * cv.scale;
    cv.oy = -f.portrait_top * cv.scale;
    // The figure goes on its own canvas so that it can be laid over the backdrop through a mask.
    Canvas fig = make_canvas(200, 200);
    fig.scale = cv.scale;
    fig.ox = cv.ox;
    fig.oy = cv.oy;
    f.draw(fig);
    // The portrait always shows the normal face.
    face(fig, *f.face, Mood::Normal);
    Canvas out = make_canvas(200, 200);
    fill(out, ellipse(100, 100, 96, 96),
         radial({100, 70}, 120, 120, gradient({{0, tone(f.backdrop, 1.35f)}, {1, f.backdrop}})));
    const Mask round = mask_of(out, ellipse(100, 100, 96, 96));
    // keep starts as the round backdrop. Every row above y 100 is then set fully opaque, so the
    // head can rise out of the circle while the body is cut by its lower curve.
    Mask keep = round;
    for (int y = 0; y < keep.h; ++y)
        for (int x = 0; x < keep.w; ++x)
            if (keep.y0 + y < 100) keep.a[static_cast<size_t>(y * keep.w + x)] = 1.0f;
    // The figure is copied onto the backdrop only where keep allows.
    draw_canvas(out, fig, 0, 0, 1.0f, &keep);
    return out;
}

void figure(const Sink& out, const Figure& f) {
    const std::string n = f.name;
    // The body goes out first, then the four faces, blush, tear and the portrait, all under the
    // figure's name.
    Canvas body = make_canvas(f.w, f.h);
    f.draw(body);
    out(n + "_body", body);
    const std::pair<const char*, Mood> moods[4] = {{"normal", Mood::Normal},
                                                   {"smile", Mood::Smile},
                                                   {"surprised", Mood::Surprised},
                                                   {"sad", Mood::Sad}};
    // A face-sized canvas shifted by the face position, so drawing in body coordinates lands in
    // the face box. For Yuki, an eye at body (183, 141) falls at (53, 61) in the face picture.
    auto layer = [&f]() {
        Canvas c = make_canvas(kFaceW, kFaceH);
        c.ox = static_cast<float>(-f.face_x);
        c.oy = static_cast<float>(-f.face_y);
        return c;
    };
    for (const auto& [label, mood] : moods) {
        Canvas c = layer();
        face(c, *f.face, mood);
        out(n + "_face_" + label, c);
    }
    Canvas b = layer();
    blush(b, *f.face);
    out(n + "_blush", b);
    Canvas t = layer();
    tear(t, *f.face);
    out(n + "_tear", t);
    out(n + "_portrait", portrait(f));
}

}  // namespace

void add_figures(Jobs& jobs) {
    jobs.push_back([](const Sink& out) {
        // Each figure is its own job. The backdrop colour and portrait_top are the last two
        // fields.
        figure(out, {"yuki", kYukiW, kYukiH, kYukiFaceX, kYukiFaceY, yuki, &kYukiFace,
                     hex(0x6F86C8), 20});
    });
    jobs.push_back([](const Sink& out) {
        figure(out, {"haru", kHaruW, kHaruH, kHaruFaceX, kHaruFaceY, haru, &kHaruFace,
                     hex(0xE0A060), 14});
    });
}

}  // namespace vela::art
