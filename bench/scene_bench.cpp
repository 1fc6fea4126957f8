// A whole composed frame at 1280x720 through the layer model and compose_frame:
//   busy scene: a background set with three parts, five arranged sprite sets (body, face and two
//   parts each), an overlay over the sprites, four objects (one of them window-sized, drawn over
//   the window block), goal < 3 ms;
//   the same scene during a rule-mask transition (MFADE), goal < 4 ms.
// Both are reported by the custom main as a share of the 16.7 ms frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/global.h"
#include "core/init.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "present/makescr.h"
#include "resources/file.h"
#include "script/script_vars.h"

namespace {

using namespace vela;

// Screen size that the background, vignette, rule picture and rule ramp are all built for.
constexpr int SW = 1280, SH = 720;

// A picture made of a colour gradient and an alpha function, written as PNG into vl_pg.
template <typename Alpha>
void write_picture(const std::filesystem::path& folder, const std::string& name, int w, int h,
                   uint32_t tint, Alpha alpha) {
    // Byte 0 ramps the tint's low byte across x, byte 1 ramps its middle byte down y, byte 2 is
    // its high byte XORed with (x + y) & 31, and byte 3 takes the alpha function.
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px.data() + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
            p[0] = static_cast<uint8_t>(((tint & 0xFF) * static_cast<uint32_t>(x)) / static_cast<uint32_t>(w));
            p[1] = static_cast<uint8_t>((((tint >> 8) & 0xFF) * static_cast<uint32_t>(y)) / static_cast<uint32_t>(h));
            p[2] = static_cast<uint8_t>(((tint >> 16) & 0xFF) ^ static_cast<uint32_t>((x + y) & 31));
            p[3] = static_cast<uint8_t>(alpha(x, y, w, h));
        }
    std::string error;
    kit::write_png_file((folder / (name + ".png")).string(), px.data(), w, h, &error);
}

// Opaque inside an ellipse, a soft three-pixel edge, transparent around it.
int ellipse_alpha(int x, int y, int w, int h) {
    // The soft edge is scaled by the shorter side: d = (1 - r) * min(w, h) / 6. For FACE
    // (120x140), d reaches 1 at r = 0.95, which is 3 pixels inside the edge along the 60-pixel
    // half-width.
    const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
    const double d = (1.0 - std::sqrt(dx * dx + dy * dy)) * std::min(w, h) / 6.0;
    return d <= 0 ? 0 : d >= 1 ? 255 : static_cast<int>(d * 255);
}

// Owns the temporary title folder and removes it when the process exits; the error_code overload
// keeps a failed removal from throwing.
struct SceneTitle {
    std::filesystem::path folder;
    bool ready = false;
    ~SceneTitle() {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
};

// Builds the title once per process. The folder name includes the process id, so simultaneous runs
// do not share it. The demo's script archive is copied in, and every picture the scene names is
// written into vl_pg. Later calls return at once because ready is set.
SceneTitle& title() {
    static SceneTitle t;
    if (t.ready) return t;
    t.folder = std::filesystem::temp_directory_path() / ("vela_scene_bench_" + std::to_string(::getpid()));
    const std::filesystem::path pg = t.folder / "vl_pg";
    std::filesystem::create_directories(pg);
    std::filesystem::copy_file(std::string(VELA_BINARY_DIR) + "/games/demo/vl_scr.vla",
                               t.folder / "vl_scr.vla",
                               std::filesystem::copy_options::overwrite_existing);
    auto opaque = [](int, int, int, int) { return 255; };
    write_picture(pg, "BG_BASE", SW, SH, 0x5080C0, opaque);
    write_picture(pg, "BG_TREE", 300, 500, 0x20A040, ellipse_alpha);
    write_picture(pg, "BG_LAMP", 120, 200, 0xF0E080, ellipse_alpha);
    write_picture(pg, "BG_CLOUD", 500, 160, 0xF0F0F0, ellipse_alpha);
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i);
        write_picture(pg, "BODY" + n, 360, 640, 0x806040u + static_cast<uint32_t>(i) * 0x102030u, ellipse_alpha);
        write_picture(pg, "FACE" + n, 120, 140, 0xF0C0A0, ellipse_alpha);
        write_picture(pg, "ARM" + n, 90, 260, 0x604030, ellipse_alpha);
        write_picture(pg, "BOW" + n, 80, 50, 0xE04060, ellipse_alpha);
    }
    // The vignette is opaque at the borders and 255 - 191 = 64 at the centre, because
    // ellipse_alpha(255) * 3 / 4 is 191 in integer maths.
    write_picture(pg, "VIGNETTE", SW, SH, 0x000000, [](int x, int y, int w, int h) {
        return 255 - ellipse_alpha(x, y, w, h) * 3 / 4;
    });
    write_picture(pg, "OBJ", 200, 200, 0xC0F0FF, ellipse_alpha);
    // Alpha is 200 everywhere, so every pixel of the 1200x220 rectangle is blended.
    write_picture(pg, "WINDOW", 1200, 220, 0x203050, [](int, int, int, int) { return 200; });
    write_picture(pg, "RULE", SW, SH, 0xFFFFFF, opaque);
    t.ready = true;
    return t;
}

// Resets every unit and rebuilds the scene each time a benchmark starts, so both benchmarks begin
// from the same state while title() keeps the pictures on disk between them.
void set_up_scene() {
    SceneTitle& t = title();
    reset_all_units();
    kit::select_backend(kit::BackendKind::Headless);
    g_def.screen_width = SW;
    g_def.screen_height = SH;
    kit::set_graph_mode(SW, SH, 32, 60);
    kit::start();
    kit::set_title_folder(t.folder.string());
    open_archives();
    reset_sprite_position_registers();
    // Each set begins with its # name line, then its base picture, then parts each followed by two
    // numbers; set_background and set_sprites find the sets by those # names.
    g_file.background_set_lines = {"#BENCH_BG", "BG_BASE", "BG_TREE,100,150", "BG_LAMP,900,300",
                                   "BG_CLOUD,400,40"};
    g_file.sprite_set_lines.clear();
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i);
        g_file.sprite_set_lines.insert(g_file.sprite_set_lines.end(),
                                       {"#GIRL" + n, "BODY" + n, "FACE" + n + ",120,60",
                                        "ARM" + n + ",10,260", "BOW" + n + ",140,20"});
        names.push_back("#GIRL" + n);
    }
    set_background("#BENCH_BG", -1);
    set_sprites(names, -1);
    S(18) = 0;
    set_overlay("VIGNETTE", -1);
    for (int i = 0; i < 3; ++i) set_object(i, "OBJ", 100 + 400 * i, 80, 0);
    // The object registers are 8 apart from S(200), so object 0 uses S(200) and object 3 uses
    // S(224).
    S(200 + 8 * 0) = 1;   // behind the sprites
    set_object(3, "WINDOW", 40, SH - 240, 0);
    S(200 + 8 * 3) = 3;   // over the window block
    S(14) = 1;
}

void BM_SceneBusyFrame(benchmark::State& st) {
    set_up_scene();
    for (auto _ : st) {
        compose_frame();
        benchmark::ClobberMemory();
    }
    kit::shutdown();
}

void BM_SceneRuleTransitionFrame(benchmark::State& st) {
    set_up_scene();
    // One frame is composed before the transition starts, so the transition begins from the drawn
    // scene.
    compose_frame();
    start_rule_transition(100000, "RULE");
    // A rule picture with every value: a diagonal ramp.
    const int rule = g_transition.rule_image;
    // Overwrites the loaded RULE picture, which is plain opaque white, with a ramp from 0 at the
    // top left to (1279 + 719) * 255 / 2000 = 254 at the bottom right. Only bytes 0..2 are
    // written; byte 3 keeps its loaded value.
    if (rule >= 0) {
        uint8_t* p = kit::pixel_image_pixels(rule);
        for (int y = 0; y < SH; ++y)
            for (int x = 0; x < SW; ++x) {
                uint8_t* q = p + (static_cast<size_t>(y) * SW + static_cast<size_t>(x)) * 4;
                q[0] = q[1] = q[2] = static_cast<uint8_t>((x + y) * 255 / (SW + SH));
            }
    }
    for (auto _ : st) {
        // Resetting the counter to half the total on every iteration makes each timed frame draw
        // the same midpoint of the transition, however many iterations run.
        g_transition.counter = g_transition.total / 2;
        compose_frame();
        benchmark::ClobberMemory();
    }
    // Checked after the loop: when the transition kind is not 126, the run is marked as an error,
    // so the ratio table leaves it out.
    if (g_transition.kind != 126) st.SkipWithError("the transition did not run");
    kit::shutdown();
}

BENCHMARK(BM_SceneBusyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneRuleTransitionFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
