// The layer model: background, arranged and free sprites, the overlay and the objects. Script
// commands change the model; compose_frame draws it once per frame.
#include "present/graph.h"

#include <algorithm>

#include "core/gamemain.h"
#include "core/global.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "present/manpu.h"
#include "present/mmx.h"
#include "present/win.h"
#include "resources/file.h"
#include "screens/screens.h"
#include "script/script.h"
#include "script/script_movie.h"
#include "script/script_vars.h"
#include "script/select.h"
#include "script/sub.h"

namespace vela {

// The one layer model that every function in this file reads and changes; reset_graph_state puts
// it back to its defaults.
GraphState g_graph;

// After the defaults, every part index of each sprite slot and of the background is set to -1,
// which the part loops here skip as no part.
void reset_graph_state() {
    g_graph = GraphState{};
    for (SpriteSlot& s : g_graph.sprites) s.part.fill(-1);
    g_graph.background.part.fill(-1);
}

namespace {

int screen_w() { return g_def.screen_width; }
int screen_h() { return g_def.screen_height; }


// A game-area picture filled with the colour; -1 on failure.
int make_fill(const uint8_t rgba[4], bool with_alpha) {
    // The fill always covers the game area, and it is at least 1x1 even when the configured screen
    // size is zero or negative.
    const int img = kit::make_pixel_image(std::max(1, screen_w()), std::max(1, screen_h()));
    if (img < 0) return -1;
    // Packs one ARGB word with alpha in the top byte, then red, green and blue. For example, rgba
    // {255, 0, 0, x} without alpha gives 0xFFFF0000.
    const uint32_t a = with_alpha ? rgba[3] : 255u;
    kit::fill_pixel_image(img, (a << 24) | (uint32_t{rgba[0]} << 16) | (uint32_t{rgba[1]} << 8) |
                                   uint32_t{rgba[2]});
    return img;
}

// True when either register S15 or S26 is non-zero. set_background then forces a new base texture
// and empties the part cache.
bool filter_active() { return S(15) != 0 || S(26) != 0; }

}  // namespace

// Accepts 'S' followed by three or four colour digits, which fill red, green, blue and, with a
// fourth digit, alpha; alpha stays 255 otherwise. Any other length or first letter returns false
// and leaves rgba untouched.
bool colour_name(const std::string& upper, uint8_t rgba[4]) {
    if ((upper.size() != 4 && upper.size() != 5) || upper[0] != 'S') return false;
    rgba[3] = 255;
    for (size_t i = 1; i < upper.size(); ++i) rgba[i - 1] = static_cast<uint8_t>(colour_digit(upper[i]));
    return true;
}

// Splits "image@symbol" at the first '@' that is neither the first nor the last character. For
// example, "A@B" gives "A" and "B", while "A@" and "@B" stay whole with an empty symbol.
void split_sprite_entry(const std::string& entry, std::string* image, std::string* symbol) {
    for (size_t i = 0; i < entry.size(); ++i) {
        // Skips the second byte of a two-byte Shift JIS character, because that byte can have the
        // same value as '@'.
        if (sjis_pair_at(entry, i)) {
            ++i;
            continue;
        }
        if (i > 0 && entry[i] == '@' && i + 1 < entry.size()) {
            *image = entry.substr(0, i);
            *symbol = entry.substr(i + 1);
            return;
        }
    }
    *image = entry;
    symbol->clear();
}

namespace {

// Only the parts and the own texture go. The name and the position stay, so the restores below can
// place the slot again.
void hide_slot(SpriteSlot& s) {
    s.part_count = 0;
    s.part.fill(-1);
    kit::release_texture(s.own_texture);
}

// ---- Background --------------------------------------------------------------------------------

void release_zoom_copy() {
    BackgroundLayer& b = g_graph.background;
    kit::release_texture(b.zoom_texture);
    kit::release_pixel_image(b.zoom_image);
}

// The sequence name is left in place. Callers clear it themselves when the sequence must not come
// back: set_background does, while rebuild_textures keeps it so the sequence restarts.
void stop_sequence_background() {
    BackgroundLayer& b = g_graph.background;
    kit::release_texture(b.sequence_texture);
    b.sequence_digits = 0;
    b.sequence_last_frame = 0;
}

// Whether a picture by name is the base picture shown. A handle alone does not tell: a picture
// released from the picture cache may have its handle given to a new picture.
bool is_current_base(int image, const std::string& key) {
    const BackgroundLayer& b = g_graph.background;
    // Both the handle and the key must match. Image -1 is never the current base.
    return image >= 0 && image == b.base_image && key == b.base_key;
}

// Makes the background texture from the base picture when it is not the one shown.
void use_base(int image, const std::string& key, bool force) {
    BackgroundLayer& b = g_graph.background;
    // The shown texture is kept when the same picture is already current and has a texture. force
    // always remakes it; fills, failed loads and an active filter use force.
    if (!force && is_current_base(image, key) && b.texture >= 0) return;
    kit::release_texture(b.texture);
    // With image -1 no new texture is made and the key is emptied, so no later name can match it.
    if (image >= 0) b.texture = kit::make_texture(image);
    b.base_image = image;
    b.base_key = image >= 0 ? key : std::string();
}

// The zoom copy: the base picture (from the zoom-source cache when the zoom was already running)
// with every part blended in at its offset; then its texture.
void make_zoom_copy(bool was_active, const std::string& base_name) {
    BackgroundLayer& b = g_graph.background;
    kit::release_texture(b.zoom_texture);
    bool have = false;
    // The zoom-source picture is reused only when the zoom was already running. A failed lookup
    // falls back to a fresh copy of the base.
    if (was_active && !base_name.empty()) have = zoom_source_image(base_name, &b.zoom_image);
    if (!have) {
        kit::release_pixel_image(b.zoom_image);
        // The base by its name again: loading the set's parts may have released it.
        const int base = base_name.empty() ? b.base_image : load_pixel_image(base_name);
        if (base >= 0) b.zoom_image = copy_image(base, true);
    }
    // Without a base copy there is no zoom texture, though the zoom registers keep what
    // set_background stored.
    if (b.zoom_image < 0) return;
    for (int i = 0; i < b.part_count; ++i) {
        const int idx = b.part[static_cast<size_t>(i)];
        if (idx < 0) continue;
        const TextureCacheEntry& e = g_images.background_parts[static_cast<size_t>(idx)];
        const int part = load_pixel_image(e.name);
        // Each part is blended at the offsets load_background_parts stored in its cache entry. A
        // part whose picture fails to load is skipped.
        if (part >= 0) blend_alpha(b.zoom_image, e.x, e.y, part);
    }
    b.zoom_texture = kit::make_texture(b.zoom_image);
}

void end_zoom_state() {
    release_zoom_copy();
    empty_zoom_source_cache();
    // Zeroes registers S150 through S154, the range the zoom block in set_background reads and
    // writes.
    for (int i = 150; i <= 154; ++i) S(i) = 0;
}

// Loads the parts of a background set (lines after the header up to the next header, at most 9).
// false when a part cannot be loaded (reported; the parts so far stay).
bool load_background_parts(const std::vector<std::string>& list, int header) {
    BackgroundLayer& b = g_graph.background;
    // Part lines start two lines after the header, because the line right after it names the base
    // picture. They end at an empty line, a '#' line, or kBackgroundParts parts.
    for (size_t i = static_cast<size_t>(header) + 2; i < list.size(); ++i) {
        if (list[i].empty() || list[i][0] == '#' || b.part_count >= kBackgroundParts) break;
        const SetImageLine line = parse_set_image_line(list[i]);
        const int idx = background_part_image(line.name);
        // A failed part ends the load. set_background then returns early, with no zoom handling
        // and no transition.
        if (idx < 0 || line.name.empty()) {
            report_missing_picture(line.name);
            return false;
        }
        TextureCacheEntry& e = g_images.background_parts[static_cast<size_t>(idx)];
        e.x = line.x;
        e.y = line.y;
        b.part[static_cast<size_t>(b.part_count++)] = idx;
    }
    return true;
}

}  // namespace

// Sets the background from a name. A movie name plays as a movie, a colour name becomes a fill,
// and a '#' name is a set of a base picture plus parts; any other name is a single picture. Zoom
// handling and the transition follow.
void set_background(const std::string& name, int effect) {
    BackgroundLayer& b = g_graph.background;
    b.name = name;
    // An empty name records itself and empties the zoom sources only: the texture, the parts and
    // the fill stay as they were.
    if (name.empty()) {
        empty_zoom_source_cache();
        return;
    }
    // The old fill is released before any new base is chosen, and a colour name makes a new one.
    kit::release_pixel_image(b.fill_image);
    mark_cg_seen(name);
    // Leaving a movie or sequence background stops both and sets S150 back to plain, before the
    // new picture is chosen.
    if (S(150) == BG_MOVIE || S(150) == BG_SEQUENCE) {
        // A stopped sequence is forgotten: a rebuild must not bring it back over this scene.
        stop_sequence_background();
        stop_background_movie();
        b.sequence_name.clear();
        S(150) = BG_PLAIN;
    }
    // A movie file's name plays as a looping background movie.
    if (is_movie_name(upper_name(name))) {
        b.part_count = 0;
        b.part.fill(-1);
        use_base(-1, std::string(), true);
        b.width = b.height = 0;
        start_background_movie(name);
        start_transition(effect);
        return;
    }
    b.part_count = 0;
    b.part.fill(-1);
    // Everything after this point uses the substituted name, while b.name keeps the name as it was
    // given.
    const std::string upper = apply_body_substitution(name);
    std::string base_name;   // the base picture's name when it comes from the cache
    // The base picture's size is read at its load: a set's part loads may release the picture.
    int base_w = 0, base_h = 0;
    uint8_t rgba[4];
    if (colour_name(upper, rgba)) {
        b.fill_image = make_fill(rgba, false);
        empty_background_part_cache();
        use_base(b.fill_image, std::string(), true);
        kit::pixel_image_size(b.fill_image, &base_w, &base_h);
    } else if (upper[0] == '#') {
        const std::vector<std::string>& list = g_file.background_set_lines;
        const int header = find_set(list, upper);
        // A set needs the line after its header for its base picture's name. Otherwise the failure
        // is reported, with the parts already cleared above.
        if (header < 0 || static_cast<size_t>(header) + 1 >= list.size()) {
            report_missing_picture(upper);
            return;
        }
        base_name = list[static_cast<size_t>(header) + 1];
        const int img = load_pixel_image(base_name, &base_w, &base_h);
        if (img < 0) {
            // A missing base still lets the set's parts load over an empty background.
            use_base(-1, std::string(), true);
        } else {
            use_base(img, base_name, filter_active());
        }
        // The size is also set here because a failed part load returns before the assignment
        // further down.
        b.width = base_w;
        b.height = base_h;
        if (!load_background_parts(list, header)) return;
    } else {
        base_name = upper;
        const int img = load_pixel_image(upper, &base_w, &base_h);
        if (img < 0) {
            use_base(-1, std::string(), true);
            // A missing single picture turns a requested or running zoom off, so the block below
            // ends the zoom state.
            if (S(150) == BG_ZOOM_REQUESTED || S(150) == BG_ZOOM_ACTIVE) S(150) = BG_ZOOM_OFF;
        } else {
            // The background part cache is emptied when the base changes or a filter is active.
            // The same picture keeps its cached parts.
            if (!is_current_base(img, upper) || filter_active())
                empty_background_part_cache();
            use_base(img, upper, filter_active());
        }
    }
    b.width = base_w;
    b.height = base_h;

    const int mode = S(150);
    // A requested or running zoom becomes active. When S153 and S154 are both zero they are
    // centred in 1/256 units: a 640x480 picture gives 320*256 = 81920 and 240*256 = 61440. S155
    // and S156 take the size.
    if (mode == BG_ZOOM_REQUESTED || mode == BG_ZOOM_ACTIVE) {
        S(150) = BG_ZOOM_ACTIVE;
        if (S(153) == 0 && S(154) == 0) {
            S(153) = b.width / 2 * 256;
            S(154) = b.height / 2 * 256;
        }
        S(155) = b.width;
        S(156) = b.height;
        S(152) = 0;
        // mode holds the value from before this call, so only a zoom that was already active
        // reuses the zoom-source cache.
        make_zoom_copy(mode == BG_ZOOM_ACTIVE, base_name);
    } else if (mode == BG_ZOOM_OFF) {
        end_zoom_state();
    }
    start_transition(effect);
}

// Unlike set_background with an empty name, this releases every background texture and picture,
// zeroes registers S150 through S161, and empties both caches.
void clear_background() {
    BackgroundLayer& b = g_graph.background;
    kit::release_texture(b.texture);
    kit::release_pixel_image(b.fill_image);
    release_zoom_copy();
    stop_sequence_background();
    stop_background_movie();
    b.base_image = -1;
    b.base_key.clear();
    b.name.clear();
    b.sequence_name.clear();
    b.part_count = 0;
    b.part.fill(-1);
    b.width = b.height = 0;
    for (int i = 150; i <= 161; ++i) S(i) = 0;
    empty_background_part_cache();
    empty_zoom_source_cache();
}

// The composition draws every frame from the textures, so there is nothing to redraw here.
void redraw_background_layer() {}

// Rebuilds every texture, and in the scene modes that also sets the background again by its name.
void reload_background_by_name() { rebuild_textures(true); }

// ---- Sprites -----------------------------------------------------------------------------------

int sprite_draw_slot(int count, int pattern, int n) {
    static constexpr int8_t kOrder[5][5][5] = {
        // count 1
        {{0}, {0}, {0}, {0}, {0}},
        // count 2
        {{0, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 1}},
        // count 3
        {{0, 2, 1}, {2, 1, 0}, {0, 1, 2}, {2, 1, 0}, {0, 1, 2}},
        // count 4
        {{0, 3, 1, 2}, {0, 3, 2, 1}, {0, 3, 1, 2}, {3, 2, 1, 0}, {0, 1, 2, 3}},
        // count 5
        {{0, 4, 1, 3, 2}, {0, 4, 3, 2, 1}, {0, 4, 1, 2, 3}, {4, 3, 2, 1, 0}, {0, 1, 2, 3, 4}},
    };
    if (count < 1 || count > 5 || n < 0 || n >= count || pattern < 0 || pattern > 4) return n;
    return kOrder[count - 1][pattern][n];
}

// Mode 0 places the sprite's bottom at screen height plus the offset, mode 1 gives 0, and mode 2
// puts the given percent of the height on the baseline. For example, baseline 400, h 300 and 50
// percent give 250. Any other mode keeps previous.
int sprite_base_offset(int h, int previous) {
    switch (g_def.sprite_anchor_mode) {
        case 0: return screen_h() + g_def.sprite_anchor_offset - h;
        case 1: return 0;
        case 2: return g_def.sprite_baseline - h * g_def.sprite_anchor_percent / 100;
        default: return previous;
    }
}

// Only arranged sprites count here, because free sprites set sprite_count to -1.
bool sprites_shown() { return g_graph.sprite_count > 0; }

// Names are cleared too, so no restore brings these slots back.
void reset_sprite_slots() {
    for (SpriteSlot& s : g_graph.sprites) {
        s.name.clear();
        hide_slot(s);
    }
    g_graph.sprite_count = 0;
}

namespace {

// Loads a sprite set into an arranged slot standing at (cx, ry). false when the set or its body
// is missing (the slot stays hidden).
bool load_sprite_set(SpriteSlot& s, const std::string& upper, int cx, int ry) {
    const std::vector<std::string>& list = g_file.sprite_set_lines;
    const int header = find_set(list, upper);
    if (header < 0) {
        report_missing_picture(upper);
        return false;
    }
    // The first line after the header is the body. At most six part lines follow, ending at an
    // empty or '#' line.
    size_t i = static_cast<size_t>(header) + 1;
    if (i >= list.size() || list[i].empty() || list[i][0] == '#') return false;
    const SetImageLine body = parse_set_image_line(list[i]);
    const int idx = body_image(body.name);
    if (idx < 0) return false;
    const TextureCacheEntry& e = g_images.body[static_cast<size_t>(idx)];
    s.part[0] = idx;
    s.width = e.width;
    s.height = e.height;
    s.half_width = e.width / 2;
    s.left_x = cx + body.x - s.half_width;
    // The top adds the row anchor ry, the anchor-mode offset and the body line's own y offset.
    s.base_offset = sprite_base_offset(e.height, s.base_offset);
    s.top_y = ry + s.base_offset + body.y;
    s.centre_x = cx;
    s.centre_y = s.top_y + e.height / 2;
    int count = 1;
    for (++i; i < list.size() && count < 7; ++i) {
        if (list[i].empty() || list[i][0] == '#') break;
        const SetImageLine line = parse_set_image_line(list[i]);
        const int p = part_image(line.name);
        if (p >= 0) {
            TextureCacheEntry& pe = g_images.parts[static_cast<size_t>(p)];
            pe.x = line.x;
            pe.y = line.y;
        }
        // A part whose picture fails keeps its index of -1 and is still counted in part_count.
        s.part[static_cast<size_t>(count++)] = p;
    }
    s.part_count = count;
    return true;
}

}  // namespace

void set_sprites(const std::vector<std::string>& names, int effect) {
    // Free sprites in place are cleared first, since arranged and free sprites share the same
    // slots.
    if (g_graph.sprite_count < 0) {
        clear_sprites(-1);
        g_graph.sprite_count = 0;
    }
    // A change in S15 or S26 empties the body and parts caches so that pictures load again; the
    // new values are stored for the next call.
    if (S(15) != g_graph.sprite_filter_tint || S(26) != g_graph.sprite_filter_negative) {
        g_graph.sprite_filter_tint = S(15);
        g_graph.sprite_filter_negative = S(26);
        empty_body_cache();
        empty_parts_cache();
    }
    // Names beyond kArrangedSlots are ignored.
    const int count = std::clamp(static_cast<int>(names.size()), 0, kArrangedSlots);
    g_graph.sprite_count = count;
    for (int q = 0; q < count; ++q) {
        SpriteSlot& s = g_graph.sprites[static_cast<size_t>(q)];
        const std::string& given = names[static_cast<size_t>(q)];
        // "-" keeps the slot's previous name. The slot is hidden either way and built again below.
        if (given != "-") s.name = given;
        hide_slot(s);
        if (s.name.empty()) {
            set_symbol("", q, false);
            continue;
        }
        std::string image, symbol;
        split_sprite_entry(s.name, &image, &symbol);
        // layout_point picks which anchor registers, S70+k for x and S55+k for y, this slot stands
        // at for the current count.
        const int k = layout_point(count, q);
        const int cx = S(70 + k);
        const int ry = S(55 + k);
        s.left_x = cx;
        s.top_y = ry;
        s.centre_x = cx;
        S(95 + q) = S(170 + q) * 256;
        S(100 + q) = 0;
        S(105 + q) = 0;
        s.free_alpha = 255;
        s.free_zoom = 0;
        s.free_dx = s.free_dy = 0;
        const std::string upper = apply_body_substitution(image);
        if (!upper.empty() && upper[0] == '#') {
            // A set that fails to load leaves the slot hidden but keeps its name.
            if (!load_sprite_set(s, upper, cx, ry)) hide_slot(s);
        } else if (!upper.empty()) {
            const int idx = body_image(upper);
            if (idx >= 0) {
                const TextureCacheEntry& e = g_images.body[static_cast<size_t>(idx)];
                s.part[0] = idx;
                s.part_count = 1;
                s.width = e.width;
                s.height = e.height;
                s.half_width = e.width / 2;
                s.left_x = cx - s.half_width;
                s.base_offset = sprite_base_offset(e.height, s.base_offset);
                s.top_y = s.base_offset;
                s.centre_y = s.base_offset + e.height / 2;
            }
        }
        // While a save is being restored, a non-empty symbol is left to restore_arranged_symbols;
        // an empty one is still set.
        if (!(g_graph.restoring_save && !symbol.empty())) set_symbol(symbol, q, false);
    }
    start_transition(effect);
    if (g_script.movie_playing != 0) g_script.movie_playing = 3;
}

void clear_sprites(int effect) {
    // Only slots showing parts have their symbols cleared.
    for (int q = 0; q < std::min(g_graph.sprite_count, kArrangedSlots); ++q)
        if (g_graph.sprites[static_cast<size_t>(q)].part_count > 0) set_symbol("", q, false);
    empty_body_cache();
    empty_parts_cache();
    // Every slot's cache indexes are gone with the entries.
    for (SpriteSlot& s : g_graph.sprites) hide_slot(s);
    g_graph.sprite_count = 0;
    start_transition(effect);
}

void set_bring_speed(int speed) { g_graph.bring_speed = speed; }

// Unlike set_free_sprite_zoom, the value is stored unclamped.
void set_arranged_sprite_zoom(int slot, int zoom) {
    if (slot < 0 || slot >= kSpriteSlots) return;
    g_graph.sprites[static_cast<size_t>(slot)].free_zoom = zoom;
}

// Writes up to 15 values into one register table. Table 0 starts at S70 and table 1 at S55, each
// offset by the layout point of the first of min(n, 5) sprites; table 2 starts at S170. A value of
// 32767 leaves its register alone.
void set_sprite_layout(int table, const std::vector<int32_t>& values) {
    const int n = static_cast<int>(values.size());
    int first;
    switch (table) {
        case 0: first = 70 + layout_point(std::min(n, 5), 0); break;
        case 1: first = 55 + layout_point(std::min(n, 5), 0); break;
        case 2: first = 170; break;
        default: return;
    }
    for (int i = 0; i < n && i < 15; ++i) {
        if (values[static_cast<size_t>(i)] == 32767) continue;
        S(first + i) = values[static_cast<size_t>(i)];
    }
}

void place_free_sprite(int slot, const std::string& name, int x, int y) {
    if (slot < 0 || slot >= kSpriteSlots) return;
    // A name the body cache cannot load leaves the slot exactly as it was.
    const int idx = body_image(apply_body_substitution(name));
    if (idx < 0) return;
    SpriteSlot& s = g_graph.sprites[static_cast<size_t>(slot)];
    const TextureCacheEntry& e = g_images.body[static_cast<size_t>(idx)];
    hide_slot(s);
    // The slot's own texture of the body (the picture comes again from the picture cache).
    const int picture = load_pixel_image(apply_body_substitution(name));
    if (picture >= 0) s.own_texture = kit::make_texture(picture);
    s.name = name;
    // The anchor goes into S70+slot and S55+slot, which restore_free_sprites reads to place the
    // sprite again.
    S(70 + slot) = x;
    S(55 + slot) = y;
    s.width = e.width;
    s.height = e.height;
    s.half_width = e.width / 2;
    s.left_x = x - s.half_width;
    s.centre_x = x;
    s.base_offset = sprite_base_offset(e.height, s.base_offset);
    s.top_y = y + s.base_offset;
    s.centre_y = s.top_y + e.height / 2;
    S(100 + slot) = 0;
    S(105 + slot) = 0;
    s.part[0] = idx;
    s.part_count = 1;
    s.free_alpha = 255;
    s.free_zoom = 0;
    s.free_dx = s.free_dy = 0;
    // -1 marks free sprites in use. set_sprites clears them before arranging, and both restores
    // rebuild them from their anchors.
    g_graph.sprite_count = -1;
}

void remove_free_sprite(int slot) {
    // 255 or -1 clear every slot, names included.
    if (slot == 255 || slot == -1) {
        reset_sprite_slots();
        return;
    }
    if (slot < 0 || slot >= kSpriteSlots) return;
    SpriteSlot& s = g_graph.sprites[static_cast<size_t>(slot)];
    hide_slot(s);
    s.name.clear();
}

// Only the drawn position moves, using the size and base offset of the last placement. The anchor
// registers S70+slot and S55+slot keep their values.
void reposition_sprite(int slot, int x, int y, int) {
    if (slot < 0 || slot >= kSpriteSlots) return;
    SpriteSlot& s = g_graph.sprites[static_cast<size_t>(slot)];
    s.left_x = x - s.half_width;
    s.top_y = y + s.base_offset;
    s.centre_x = x;
    s.centre_y = s.top_y + s.height / 2;
}

void set_free_sprite_alpha(int slot, int alpha) {
    if (slot < 0 || slot >= kSpriteSlots) return;
    g_graph.sprites[static_cast<size_t>(slot)].free_alpha = std::clamp(alpha, 0, 255);
}

void set_free_sprite_zoom(int slot, int zoom) {
    if (slot < 0 || slot >= kSpriteSlots) return;
    g_graph.sprites[static_cast<size_t>(slot)].free_zoom = std::max(zoom, 0);
}

// ---- Overlay and objects -----------------------------------------------------------------------

void set_overlay(const std::string& name, int effect) {
    OverlayLayer& o = g_graph.overlay;
    const std::string upper = apply_body_substitution(name);
    // An empty name or "OFF" removes the overlay picture but keeps the name, so a restore sets the
    // same state again.
    if (upper.empty() || upper == "OFF") {
        o.name = name;
        kit::release_texture(o.texture);
        start_transition(effect);
        return;
    }
    uint8_t rgba[4];
    int texture = -1;
    if (colour_name(upper, rgba)) {
        // The fill is released once its texture exists. If the fill fails, the overlay ends with
        // no texture.
        int fill = make_fill(rgba, true);
        if (fill >= 0) texture = kit::make_texture(fill);
        kit::release_pixel_image(fill);
    } else {
        const int img = load_pixel_image(upper);
        // A picture that fails to load leaves the overlay as it was, name included.
        if (img < 0) return;
        texture = kit::make_texture(img);
    }
    o.name = name;
    kit::release_texture(o.texture);
    o.texture = texture;
    start_transition(effect);
}

void set_object(int slot, const std::string& name, int x, int y, int) {
    if (slot < 0 || slot >= kObjectSlots) return;
    // Each object owns eight registers starting at S200+8*slot. The first one is 2 while the
    // object is set, and delete_object zeroes it.
    const int r = 200 + 8 * slot;
    S(r) = 2;
    S(r + 1) = x;
    S(r + 2) = y;
    S(r + 3) = 255;
    S(r + 4) = S(r + 5) = S(r + 6) = 0;
    ObjectSlot& o = g_graph.objects[static_cast<size_t>(slot)];
    o.name = name;
    kit::release_texture(o.texture);
    // The old texture goes first, so a picture that fails to load leaves the object with its name
    // and registers but no texture.
    const int img = load_pixel_image(apply_body_substitution(name));
    if (img >= 0) o.texture = kit::make_texture(img);
}

void delete_object(int slot) {
    // 255 or -1 delete every object.
    if (slot == 255 || slot == -1) {
        for (int i = 0; i < kObjectSlots; ++i) delete_object(i);
        return;
    }
    if (slot < 0 || slot >= kObjectSlots) return;
    ObjectSlot& o = g_graph.objects[static_cast<size_t>(slot)];
    kit::release_texture(o.texture);
    S(200 + 8 * slot) = 0;
    o.name.clear();
}

// Ends the transition and drops the overlay, the objects, the precomposed texture and all shake
// offsets.
void reset_transient_pictures() {
    end_transition();
    kit::release_texture(g_graph.overlay.texture);
    g_graph.overlay.name.clear();
    delete_object(255);
    kit::release_texture(g_graph.precomposed_texture);
    g_graph.precomposed_slot = 0;
    g_graph.shake_type = 0;
    g_graph.sx = g_graph.sy = g_graph.qx = g_graph.qy = 0;
}

// ---- Rebuilding ----------------------------------------------------------------------------------

namespace {

// The script, choice and click-map modes are the only ones in which rebuild_textures sets the
// layers again.
bool scene_mode() {
    return g_modes.game_mode == MODE_SCRIPT || g_modes.game_mode == MODE_CHOICE ||
           g_modes.game_mode == MODE_CLICK_MAP;
}

// The arranged sprites again from their names, keeping their layout registers S50-S149 (position,
// alpha, offsets) and leaving their manga symbols to their own restore.
void restore_arranged_sprites(const std::vector<std::string>& names) {
    // set_sprites rewrites several registers in S95-S109. Saving S50-S149 first and writing them
    // back restores the saved layout exactly.
    std::array<int32_t, 100> kept{};
    for (int i = 0; i < 100; ++i) kept[static_cast<size_t>(i)] = S(50 + i);
    // This flag tells set_sprites to leave non-empty symbols for their own restore.
    g_graph.restoring_save = true;
    set_sprites(names, -1);
    g_graph.restoring_save = false;
    for (int i = 0; i < 100; ++i) S(50 + i) = kept[static_cast<size_t>(i)];
}

// Every free sprite with a name placed again at its anchor (S70+i, S55+i); keep_look keeps its
// alpha and zoom, which a save does not hold.
void restore_free_sprites(bool keep_look) {
    for (int i = 0; i < kSpriteSlots; ++i) {
        SpriteSlot& s = g_graph.sprites[static_cast<size_t>(i)];
        if (s.name.empty()) {
            hide_slot(s);
            continue;
        }
        // place_free_sprite resets alpha to 255 and zoom to 0, so the old values are saved here to
        // put back under keep_look.
        const int alpha = s.free_alpha, zoom = s.free_zoom;
        const std::string name = s.name;
        place_free_sprite(i, name, S(70 + i), S(55 + i));
        if (keep_look) {
            s.free_alpha = alpha;
            s.free_zoom = zoom;
        }
    }
    // The slots are marked free even when none of them had a name.
    g_graph.sprite_count = -1;
}

void reload_objects() {
    for (int i = 0; i < kObjectSlots; ++i) {
        ObjectSlot& o = g_graph.objects[static_cast<size_t>(i)];
        kit::release_texture(o.texture);
        if (o.name.empty()) continue;
        const int img = load_pixel_image(apply_body_substitution(o.name));
        if (img >= 0) o.texture = kit::make_texture(img);
    }
}

// The background by its name and, when a sequence ran over it, the sequence again: the
// background stays under the sequence for the time the sequence stops. with_empty also sets an
// empty name (a load: it empties the zoom sources).
void restore_background_and_sequence(bool with_empty) {
    BackgroundLayer& b = g_graph.background;
    // The name is copied first because set_background clears b.sequence_name when S150 held a
    // movie or sequence.
    const std::string sequence = b.sequence_name;
    if (with_empty || !b.name.empty()) set_background(b.name, -1);
    if (!sequence.empty()) start_sequence_background(sequence, 1);
}

std::vector<std::string> arranged_names() {
    std::vector<std::string> names;
    // A negative sprite_count gives no names.
    for (int q = 0; q < std::min(g_graph.sprite_count, kArrangedSlots); ++q)
        names.push_back(g_graph.sprites[static_cast<size_t>(q)].name);
    return names;
}

}  // namespace

void restore_screen_from_save() {
    BackgroundLayer& b = g_graph.background;
    // Forgetting the base forces use_base to make a new texture even when the handle and key still
    // match.
    b.base_image = -1;
    restore_background_and_sequence(true);
    set_overlay(g_graph.overlay.name, -1);
    if (g_graph.sprite_count < 0) {
        restore_free_sprites(false);
    } else if (g_graph.sprite_count > 0) {
        restore_arranged_sprites(arranged_names());
    } else {
        for (SpriteSlot& s : g_graph.sprites) hide_slot(s);
    }
    restore_arranged_symbols();
    reload_objects();
    restore_face();
    // The restore order is background, overlay, sprites, symbols, objects and face, and it ends
    // with transition 15.
    start_transition(15);
}

void rebuild_textures(bool reopen) {
    BackgroundLayer& b = g_graph.background;
    remake_window_textures();
    restore_choice_textures();
    empty_body_cache();
    empty_parts_cache();
    empty_background_part_cache();
    // Slot part indexes point into the caches just emptied, so every slot is hidden.
    for (SpriteSlot& s : g_graph.sprites) hide_slot(s);
    b.part_count = 0;
    kit::release_texture(b.texture);
    kit::release_texture(b.zoom_texture);
    kit::release_texture(b.sequence_texture);
    kit::release_texture(g_graph.precomposed_texture);
    g_graph.precomposed_slot = 0;
    end_transition();
    rebuild_symbol_textures(-1);
    reload_objects();
    // Without reopen, only the window, choice, symbol and object textures come back; the layers
    // stay empty until set again.
    if (!reopen) return;
    reopen_overlay_screen();
    if (scene_mode()) {
        // The layers are set again from their names, with no transition; the base picture is
        // forgotten first so that its texture is made anew.
        b.base_image = -1;
        restore_background_and_sequence(false);
        if (g_graph.sprite_count > 0) restore_arranged_sprites(arranged_names());
        else if (g_graph.sprite_count < 0) restore_free_sprites(true);
        set_overlay(g_graph.overlay.name, -1);
        restore_face();
    }
}

// Same as reload_background_by_name: a full rebuild that sets the layers again.
void rebuild_textures() { rebuild_textures(true); }

}  // namespace vela
