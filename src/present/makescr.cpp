// Composition of one frame: the layer model, the message window, the screens on top and the
// running transition, drawn into the kit's back buffer in a fixed order.
#include "present/makescr.h"

#include <algorithm>
#include <cstdint>

#include "core/gamemain.h"
#include "core/global.h"
#include "core/main.h"
#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "present/manpu.h"
#include "present/text.h"
#include "present/win.h"
#include "screens/screens.h"
#include "screens/system.h"
#include "script/script.h"
#include "script/script_movie.h"
#include "script/script_vars.h"
#include "script/select.h"

namespace vela {

// The one composition state of the program. This unit writes it, and the transition unit reads x0
// and y0 from it to place the old picture over the game area.
CompositionState g_compose;

// Assigning a default-constructed state sets every texture handle back to -1 and detaches the
// trace list without deleting anything through the kit.
void reset_composition_state() { g_compose = CompositionState{}; }

namespace {

int area_width() { return g_def.screen_width; }
int area_height() { return g_def.screen_height; }

// Steps are recorded only while a list is attached. Steps that take no alpha are recorded with
// 255.
void trace(ComposeStep step, int alpha = 255) {
    if (g_compose.trace) g_compose.trace->push_back({step, alpha});
}

void set_alpha(int alpha) { kit::set_blend(kit::Blend::Alpha, alpha); }

// A 1x1 opaque black pixel image is turned into a texture, and the pixel image is deleted at once,
// so only the texture handle is kept. compose_frame draws it at alpha 0, so it never shows.
void make_test_texture() {
    const int picture = kit::make_pixel_image(1, 1);
    kit::fill_pixel_image(picture, 0xFF000000u);
    g_compose.test_texture = kit::make_texture(picture);
    kit::delete_pixel_image(picture);
}

// The textures of the old device are gone: forget the handles of this unit and the transition,
// then rebuild every texture of the model.
void rebuild_after_lost_device() {
    // sequence_frame goes back to -1 so that the next draw_full_screen_sequence sees a new frame
    // number and loads the current picture again into a new texture.
    ++g_compose.device_rebuilds;
    g_compose.test_texture = -1;
    g_compose.sequence_texture = -1;
    g_compose.sequence_frame = -1;
    g_compose.movie_texture = -1;
    g_compose.background_movie_texture = -1;
    g_compose.panic_texture = -1;
    g_transition.old_texture = -1;
    rebuild_textures();
    make_test_texture();
}

// "描画リトライ:" + name; the part is loaded again and drawn once more.
void draw_part_with_retry(TextureCacheEntry& entry, int x, int y) {
    // Returns at once when the draw succeeded, or when the entry has no name to reload it by. The
    // retry happens only once, and a second failure is not reported.
    if (kit::draw(entry.texture, x, y, true) == 0 || entry.name.empty()) return;
    report_error(kit::utf8_to_sjis("描画リトライ:") + entry.name);
    if (reload_part(entry)) kit::draw(entry.texture, x, y, true);
}

bool valid_index(int index, int size) { return index >= 0 && index < size; }

// ---- The scene -------------------------------------------------------------------------------

void draw_overlay(int layer) {
    // The overlay appears at just one of the three layers, the one S(18) names. Callers pass 0, 1
    // or 2, which index kStep. Unlike the background, the overlay gets no quake offset.
    if (S(18) != layer) return;
    constexpr ComposeStep kStep[] = {ComposeStep::Overlay0, ComposeStep::Overlay1,
                                     ComposeStep::Overlay2};
    trace(kStep[layer]);
    kit::draw(g_graph.overlay.texture, g_compose.x0 + g_graph.sx, g_compose.y0 + g_graph.sy, true);
}

// layer must be 1 to 3 for kStep[layer - 1]. The step is traced even when no object sits on that
// layer.
void draw_objects(int layer) {
    constexpr ComposeStep kStep[] = {ComposeStep::Objects1, ComposeStep::Objects2,
                                     ComposeStep::Objects3};
    trace(kStep[layer - 1]);
    for (int i = 0; i < kObjectSlots; ++i) {
        // Each object slot owns eight script variables starting at 200: S(r) is its layer, S(r+1)
        // and S(r+2) its offset and S(r+3) its alpha. For example, slot 2 reads S(216) to S(219).
        const int r = 200 + 8 * i;
        if (S(r) != layer) continue;
        set_alpha(S(r + 3));
        kit::draw(g_graph.objects[static_cast<size_t>(i)].texture,
                  g_compose.x0 + g_graph.sx + S(r + 1), g_compose.y0 + g_graph.sy + S(r + 2), true);
    }
    // Later layers assume opaque drawing, so the last object's alpha must not carry over.
    set_alpha(255);
}

// The background picture and its set parts, with the shake and quake offsets.
void draw_plain_background() {
    BackgroundLayer& bg = g_graph.background;
    // The quake offsets qx and qy move the background and its parts together with the shake
    // offset.
    const int x = g_compose.x0 + g_graph.sx + g_graph.qx, y = g_compose.y0 + g_graph.sy + g_graph.qy;
    // A failed draw is reported, but the parts are still drawn. A background without a texture
    // (negative handle) is skipped without a report.
    if (bg.texture >= 0 && kit::draw(bg.texture, x, y, false) != 0)
        report_error(kit::utf8_to_sjis("描画エラー:") + bg.name);
    // The part count is clamped to 0..kBackgroundParts, so a negative count draws no parts.
    // Out-of-range cache indexes are skipped.
    for (int i = 0; i < std::clamp(bg.part_count, 0, kBackgroundParts); ++i) {
        const int index = bg.part[static_cast<size_t>(i)];
        if (!valid_index(index, kBackgroundPartCacheEntries)) continue;
        TextureCacheEntry& part = g_images.background_parts[static_cast<size_t>(index)];
        draw_part_with_retry(part, x + part.x, y + part.y);
    }
}

void draw_background() {
    BackgroundLayer& bg = g_graph.background;
    const int x0 = g_compose.x0, y0 = g_compose.y0, w = area_width(), h = area_height();
    // S(150) holds the background mode.
    switch (S(150)) {
        case BG_ZOOM_ACTIVE:
        case BG_ZOOM_OFF: {
            // The zoom advances before the picture check, so its state steps on even while the
            // plain background is drawn.
            advance_background_zoom();
            // Without a zoom picture (a zoom switched off before it began) the plain
            // background shows.
            if (bg.zoom_texture < 0) {
                draw_plain_background();
                break;
            }
            // S(151), S(153) and S(154) are 8.8 values. The zoom is in thousandths. Point (cx, cy)
            // of the iw x ih picture lands on the centre of the game area. For example, with
            // S(151)=512000 (z=2000), cx=400 and iw=800, the picture spans bx-800 to bx+800.
            const int64_t z = S(151) / 256, cx = S(153) / 256, cy = S(154) / 256;
            const int64_t iw = S(155), ih = S(156);
            const int64_t bx = x0 + g_graph.sx + w / 2, by = y0 + g_graph.sy + h / 2;
            // Clamps each corner into half the int32 range before narrowing, so large zooms cannot
            // overflow the int handed to the kit.
            const auto at = [](int64_t v) {
                return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
            };
            kit::draw_stretched(bg.zoom_texture, at(bx + (-cx * z) / 1000),
                                at(by + (-cy * z) / 1000), at(bx + ((iw - cx) * z) / 1000),
                                at(by + ((ih - cy) * z) / 1000), false);
            break;
        }
        case BG_MOVIE:
            // The handle is kept in g_compose so a lost device can forget it. The frame is
            // stretched over the game area.
            g_compose.background_movie_texture = background_movie_frame();
            kit::draw_stretched(g_compose.background_movie_texture, x0, y0, x0 + w, y0 + h, false);
            break;
        case BG_SEQUENCE:
            advance_sequence_background();
            kit::draw_stretched(bg.sequence_texture, x0, y0, x0 + w, y0 + h, false);
            break;
        default:   // plain, zoom requested
            draw_plain_background();
            break;
    }
    // Overlay layer 1 goes directly over the background in every background mode.
    draw_overlay(1);
}

// A drawn cache entry stays: its age is refreshed unless it is 0 (released).
void refresh_age(TextureCacheEntry& entry, int age) {
    if (entry.age != 0) entry.age = age;
}

void draw_arranged_sprites() {
    // At most kArrangedSlots sprites are drawn. sprite_draw_slot maps the n-th draw to a slot from
    // the count and S(50), which sets the drawing order.
    const int count = std::min(g_graph.sprite_count, kArrangedSlots);
    const int bx = g_compose.x0 + g_graph.sx, by = g_compose.y0 + g_graph.sy;
    for (int n = 0; n < count; ++n) {
        const int i = sprite_draw_slot(count, S(50), n);
        if (!valid_index(i, kArrangedSlots)) continue;
        const SpriteSlot& slot = g_graph.sprites[static_cast<size_t>(i)];
        if (slot.part_count == 0) continue;
        // S(95+i), S(100+i) and S(105+i) are 8.8 values. For example, S(100+i)=1280 shifts the
        // sprite by 5 pixels.
        set_alpha(S(95 + i) >> 8);
        const int x = bx + slot.left_x + (S(100 + i) >> 8);
        const int y = by + slot.top_y + (S(105 + i) >> 8);
        // precomposed_slot is one-based, and 0 matches no slot. The matching slot's precomposed
        // picture stands in for its body and parts.
        if (g_graph.precomposed_slot == i + 1) {
            kit::draw(g_graph.precomposed_texture, x, y, true);
            continue;
        }
        // part[0] is the body. The other entries are parts placed at their own offsets from the
        // sprite's top left.
        const int body = slot.part[0];
        if (!valid_index(body, kBodyCacheEntries)) continue;
        TextureCacheEntry& b = g_images.body[static_cast<size_t>(body)];
        refresh_age(b, kBodyDrawAge);
        // The age is refreshed before the draw. When the body fails to draw, its parts are skipped
        // as well.
        if (kit::draw(b.texture, x, y, true) != 0) continue;
        const int parts = std::min(slot.part_count, kSpriteParts);
        for (int k = 1; k < parts; ++k) {
            const int index = slot.part[static_cast<size_t>(k)];
            if (!valid_index(index, kPartsCacheEntries)) continue;
            TextureCacheEntry& part = g_images.parts[static_cast<size_t>(index)];
            refresh_age(part, kPartsDrawAge);
            draw_part_with_retry(part, x + part.x, y + part.y);
        }
    }
}

void draw_free_sprites() {
    const int bx = g_compose.x0 + g_graph.sx, by = g_compose.y0 + g_graph.sy;
    for (SpriteSlot& slot : g_graph.sprites) {
        const int body = slot.part[0];
        // A body of -1 marks an unused slot. Every slot of the array is visited, unlike the
        // counted arranged sprites.
        if (body == -1) continue;
        if (!valid_index(body, kBodyCacheEntries)) continue;
        TextureCacheEntry& b = g_images.body[static_cast<size_t>(body)];
        set_alpha(slot.free_alpha);
        refresh_age(b, kBodyDrawAge);
        // A texture the slot owns takes precedence over the cached body texture.
        const int texture = slot.own_texture >= 0 ? slot.own_texture : b.texture;
        // Zoom 0 draws unscaled with the free offsets. Any other zoom is a percentage around the
        // slot centre, and the free offsets are not applied. For example, width 200 at zoom 150
        // gives w=300 and x = bx + centre_x - 150.
        if (slot.free_zoom == 0) {
            kit::draw(texture, bx + slot.left_x + slot.free_dx, by + slot.top_y + slot.free_dy,
                      true);
        } else {
            const int w = static_cast<int>(int64_t{slot.width} * slot.free_zoom / 100);
            const int h = static_cast<int>(int64_t{slot.height} * slot.free_zoom / 100);
            const int x = bx + slot.centre_x - w / 2, y = by + slot.centre_y - h / 2;
            kit::draw_stretched(texture, x, y, x + w, y + h, true);
        }
    }
}

// The message window block, in its fixed order and alphas.
void draw_message_window() {
    // G(67) is the window transparency, clamped to 0..255.
    const int t = std::clamp(G(67), 0, 255);
    int base = 0, content = 0;
    window_block_alphas(t, &base, &content);
    // While a fade runs, the window is drawn even before S(14) marks it shown.
    if (S(14) != 1 && g_compose.window_fade_count <= 0) return;
    // With S(803) at 1, the base, the face frame and the window overlay are left out. The text and
    // the face are still drawn.
    const bool full_text = S(803) == 1;
    if (!full_text) {
        trace(ComposeStep::WindowBase, base);
        set_alpha(base);
        draw_window_base(base);
    }
    set_alpha(content);
    trace(ComposeStep::MessageText, content);
    draw_message_text(content);
    trace(ComposeStep::Face, content);
    draw_window_face(content);
    if (!full_text) {
        trace(ComposeStep::FaceFrame, content);
        draw_window_face_frame(content);
    }
    // The window overlay part is drawn only while the base has some alpha.
    if (base != 0 && !full_text) {
        trace(ComposeStep::WindowOverlay, content);
        draw_window_overlay_part(content);
    }
    if (speaker_name_shown()) {
        const int wx = g_compose.x0 + S(184), wy = g_compose.y0 + S(185);
        // With style 0, the plate sits at S(194), S(195) from the window and takes the window
        // transparency, and the name is placed relative to the plate. Other styles place the name
        // relative to the window and draw no plate.
        if (g_def.name_plate_style == 0) {
            const int px = wx + S(194), py = wy + S(195);
            trace(ComposeStep::NamePlate, t);
            set_alpha(t);
            draw_name_plate(px, py, t);
            trace(ComposeStep::NameText, content);
            set_alpha(content);
            draw_speaker_name(px + g_def.name_text_dx, py + g_def.name_text_dy, content);
        } else {
            trace(ComposeStep::NameText, content);
            set_alpha(content);
            draw_speaker_name(wx + g_def.name_text_dx, wy + g_def.name_text_dy, content);
        }
    }
    // The buttons are drawn opaque whatever the fade.
    set_alpha(255);
    trace(ComposeStep::WindowButtons);
    draw_window_buttons();
    set_alpha(255);
}

// The scene of the script modes; false when the frame ends at once (the scrollback).
bool draw_scene() {
    // Each later call draws over the earlier ones, so this order is the stacking order of the
    // scene, from background to choices.
    update_shake();
    set_alpha(255);
    draw_background();
    draw_objects(1);
    trace(ComposeStep::SymbolsBehind);
    draw_symbols(0);
    set_alpha(255);
    // A negative sprite count selects the free sprites instead of the arranged slots.
    if (g_graph.sprite_count < 0)
        draw_free_sprites();
    else
        draw_arranged_sprites();
    set_alpha(255);
    trace(ComposeStep::SymbolsFront);
    draw_symbols(1);
    set_alpha(255);
    draw_overlay(0);
    draw_objects(2);
    // The fade steps once per scene frame, before the window reads its alphas, and also on frames
    // that stop at the backlog. Modes with their own picture do not step it.
    step_window_fade();
    // The backlog covers the scene without the window. Returning true lets draw_screens_on_top
    // draw it.
    if (g_modes.overlay_screen == OVERLAY_BACKLOG) return true;
    draw_message_window();
    // A click map without a picture of its own lies over the scene and the window.
    if (g_modes.game_mode == MODE_CLICK_MAP && !g_select.click_map_own_picture) {
        trace(ComposeStep::ClickMap);
        draw_click_map();
        return true;
    }
    trace(ComposeStep::ClickWait);
    draw_click_wait();
    set_alpha(255);
    draw_objects(3);
    draw_overlay(2);
    // Returning false makes compose_frame skip the screens on top, the transition and the movie
    // release.
    if (g_modes.overlay_screen == OVERLAY_SCROLLBACK) return false;
    if (g_modes.game_mode == MODE_CHOICE) {
        trace(ComposeStep::Choices);
        draw_choices();
    }
    return true;
}

// The full-screen picture sequence; false when none runs (or it ended in this frame).
bool draw_full_screen_sequence() {
    if (g_script.sequence_fps == 0) return false;
    // The elapsed time is in 64 bits so the product with the frame rate cannot overflow. For
    // example, 1000 ms at 15 fps gives frame 15, which loads file number 16.
    const int64_t elapsed = static_cast<int64_t>(kit::millis()) - g_compose.sequence_start_ms;
    const int frame = static_cast<int>(elapsed * g_script.sequence_fps / 1000);
    // A file is loaded only when the frame number changes. Repeated frames reuse the texture.
    if (frame != g_compose.sequence_frame) {
        g_compose.sequence_frame = frame;
        const int picture = kit::load_pixel_image_file(
            frame_file_name(g_compose.sequence_name, g_compose.sequence_digits, frame + 1));
        // A missing file ends the sequence: its texture is freed, the frame rate and movie flag
        // are cleared, and the frame is drawn as usual.
        if (picture < 0) {
            if (g_compose.sequence_texture >= 0) kit::delete_texture(g_compose.sequence_texture);
            g_compose.sequence_texture = -1;
            g_script.sequence_fps = 0;
            g_script.movie_playing = 0;
            update_window_menu_state();
            return false;
        }
        if (g_compose.sequence_texture >= 0) kit::delete_texture(g_compose.sequence_texture);
        g_compose.sequence_texture = kit::make_texture(picture);
        kit::delete_pixel_image(picture);
    }
    const int x0 = g_compose.x0, y0 = g_compose.y0;
    kit::draw_stretched(g_compose.sequence_texture, x0, y0, x0 + area_width(), y0 + area_height(),
                        false);
    return true;
}

// The full-screen movie, drawn from the back buffer's corner; false when none plays.
bool draw_full_screen_movie() {
    // After the ending frame, the movie stays out until finish_ended_movie releases it. A frame
    // cut short at the scrollback leaves that release for a later frame.
    if (g_movie.movie_handle < 0 || g_compose.movie_ended) return false;
    bool ended = false;
    g_compose.movie_texture = full_screen_movie_frame(&ended);
    if (ended) {
        g_compose.movie_ended = true;
        g_script.movie_playing = 0;
    }
    kit::draw_stretched(g_compose.movie_texture, 0, 0, area_width(), area_height(), false);
    return true;
}

// The ended movie is released at once (its kit needs no settling time), and the music returns.
void finish_ended_movie() {
    // Clearing sequence_fps as well leaves no full-screen picture for the next frame.
    if (!g_compose.movie_ended) return;
    g_compose.movie_ended = false;
    g_script.sequence_fps = 0;
    g_compose.movie_texture = -1;
    release_full_screen_movie();
}

void draw_letterbox() {
    int bw = 0, bh = 0;
    // bw and bh are the back buffer size. The bars fill the x0 margins at the sides and the y0
    // margins at the top and bottom, in colour 0.
    kit::graph_size(&bw, &bh);
    const int x0 = g_compose.x0, y0 = g_compose.y0;
    set_alpha(255);
    if (g_compose.letterbox & LETTERBOX_SIDES) {
        kit::draw_box(0, 0, x0, bh, 0, true);
        kit::draw_box(bw - x0, 0, bw, bh, 0, true);
    }
    if (g_compose.letterbox & LETTERBOX_TOP_BOTTOM) {
        // The top bar is left out while any system menu kind other than 0 is set.
        if (g_system.system_menu_kind == 0) kit::draw_box(0, 0, bw, y0, 0, true);
        kit::draw_box(0, bh - y0, bw, bh, 0, true);
    }
}

// The game mode's own picture, or the scene; false when the frame ends at once.
bool draw_mode() {
    // Modes with their own picture return true, so the screens on top and the transition still
    // follow.
    switch (g_modes.game_mode) {
        case MODE_BATTLE:
            trace(ComposeStep::Battle);
            draw_battle();
            return true;
        case MODE_VIEWER:
            trace(ComposeStep::Viewer);
            draw_viewer();
            return true;
        case MODE_STAFF_ROLL:
            trace(ComposeStep::StaffRoll);
            draw_staff_roll();
            return true;
        case MODE_CHOICE_TREE:
            trace(ComposeStep::ChoiceTree);
            draw_choice_tree();
            return true;
        default: break;
    }
    // A click map with its own picture replaces the scene. Without one, draw_scene draws it over
    // the scene and window.
    if (g_modes.game_mode == MODE_CLICK_MAP && g_select.click_map_own_picture) {
        trace(ComposeStep::ClickMap);
        draw_click_map();
        return true;
    }
    return draw_scene();
}

void draw_screens_on_top() {
    set_alpha(255);
    // At most one of the three screens is drawn. The confirm panel, system menu and save notice
    // follow in that order over it.
    switch (g_modes.overlay_screen) {
        case OVERLAY_BACKLOG:
            trace(ComposeStep::Backlog);
            draw_backlog();
            break;
        case OVERLAY_CONFIG:
            trace(ComposeStep::Config);
            draw_config_screen();
            break;
        case OVERLAY_SAVE_LOAD:
            trace(ComposeStep::SaveLoad);
            draw_save_load_screen();
            break;
        default: break;
    }
    set_alpha(255);
    if (g_system.confirm_panel_open) {
        trace(ComposeStep::ConfirmPanel);
        draw_confirm_panel();
        set_alpha(255);
    }
    trace(ComposeStep::SystemMenu);
    draw_system_menu();
    set_alpha(255);
    draw_save_notice();
}

}  // namespace

// window_fade is the 8.8 fade value. For example, with fade 32768 and transparency 200, base = 100
// and content = 128. Without a fade, base is the transparency and content is opaque.
void window_block_alphas(int transparency, int* base_alpha, int* content_alpha) {
    const CompositionState& c = g_compose;
    if (c.window_fade_count > 0) {
        *base_alpha = static_cast<int>(int64_t{c.window_fade} * transparency / 65536);
        *content_alpha = c.window_fade / 256;
    } else {
        *base_alpha = transparency;
        *content_alpha = 255;
    }
}

void step_window_fade() {
    CompositionState& c = g_compose;
    // Outside a fade, delta and target are kept at 0 every frame, so a stale delta cannot apply
    // later.
    if (c.window_fade_count <= 0) {
        c.window_fade_count = 0;
        c.window_fade_delta = 0;
        c.window_fade_target = 0;
        return;
    }
    c.window_fade += c.window_fade_delta;
    if (--c.window_fade_count == 0) {
        // The last step snaps to the target, so the rounding of the deltas cannot leave it short.
        // A target other than 65535 leaves S(14) as it was.
        c.window_fade = c.window_fade_target;
        if (c.window_fade_target == 65535) S(14) = 1;
        c.window_fade_delta = 0;
        c.window_fade_target = 0;
    }
}

void compose_frame() {
    // 1. A failed draw of the test texture means the device was lost.
    kit::clear_screen(0);
    // At alpha 0 the test pixel leaves no mark, so the draw result alone tells whether the device
    // still works. The first frame only creates the texture.
    set_alpha(0);
    if (g_compose.test_texture < 0)
        make_test_texture();
    else if (kit::draw(g_compose.test_texture, 0, 0, false) != 0)
        rebuild_after_lost_device();
    set_alpha(255);
    // Brightness is reset so a tint left by an earlier draw does not carry into this frame.
    kit::set_draw_brightness(255, 255, 255);

    // 2-4. Full-screen sequence, full-screen movie, panic picture; 5. the mode or the scene.
    bool frame_ends = false;
    // A sequence that ends in this frame goes on with the panic picture and the mode.
    const bool full_screen = g_script.sequence_fps != 0 ? draw_full_screen_sequence()
                                                        : draw_full_screen_movie();
    if (full_screen) {
        // Nothing else is drawn over them.
    } else if (g_modes.overlay_screen == OVERLAY_PANIC) {
        // The panic picture replaces the mode, the screens on top and the transition.
        kit::draw(g_compose.panic_texture, g_compose.x0, g_compose.y0, false);
    } else if (!draw_mode()) {
        frame_ends = true;   // the scrollback ends the frame at the letterbox
    } else {
        // 6-8. The screens on top and the running transition.
        draw_screens_on_top();
        // The transition is drawn last, so the old picture covers the screens on top too.
        if (transition_running()) {
            trace(ComposeStep::Transition);
            draw_transition();
        }
    }
    set_alpha(255);
    // 9. A full-screen movie that ended is released.
    if (!frame_ends) finish_ended_movie();
    // 10. Letterbox bars; 11. the lost frames are accounted for.
    draw_letterbox();
    // The lag is consumed here, after draw_transition has used it to catch up on lost frames.
    g_main.clock.lag_units = 0;
}

void rebuild_screen_images() { rebuild_textures(); }

void create_screen_buffers() {
    // Only the test texture is made here, and only when none exists.
    if (g_compose.test_texture < 0) make_test_texture();
}

void release_effect_pictures() {
    // The handle is forgotten even when there was none, so a second call does nothing.
    if (g_compose.panic_texture >= 0) kit::delete_texture(g_compose.panic_texture);
    g_compose.panic_texture = -1;
}


}  // namespace vela
