// Pictures by name: the budgeted picture cache and the colour filter, the texture caches and
// their ages, the zoom base pictures and the numbered frame files, on PNG files of a title folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devtools/debug.h"
#include "present/graph.h"
#include "present/graph_cache.h"
#include "resources/file.h"
#include "resources/resources_test_util.h"

namespace vela::test {
namespace {

using Px = std::array<uint8_t, 4>;  // B, G, R, A

class GraphCacheTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        collect_errors(&errors_);
        put("vl_scr.vla", engine_archive("VLN0", {}, 12));
    }
    void TearDown() override {
        set_error_sink(nullptr, nullptr);
        empty_image_caches();
        reset_image_caches();
        TitleTest::TearDown();
    }

    // A w x h PNG in vl_pg whose every pixel is px.
    void picture(const std::string& name, int w, int h, Px px) {
        std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < bgra.size(); i += 4) std::copy(px.begin(), px.end(), bgra.begin() + i);
        std::filesystem::create_directories(at("vl_pg"));
        std::string error;
        ASSERT_TRUE(kit::write_png_file(at("vl_pg/" + name + ".png").string(), bgra.data(), w, h, &error))
            << error;
    }
    // n pictures P0 .. P(n-1) of 16 x 16 (1 KB each), then the archives opened.
    void small_pictures(int n) {
        for (int i = 0; i < n; i++) picture("P" + std::to_string(i), 16, 16, {1, 2, 3, 255});
        ASSERT_FALSE(open_archives());
    }
    static Px pixel(int image, int x = 0, int y = 0) {
        int w = 0, h = 0;
        EXPECT_TRUE(kit::pixel_image_size(image, &w, &h));
        const uint8_t* p = kit::pixel_image_pixels(image) + (static_cast<size_t>(y) * w + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    static std::vector<std::string> soft_names() {
        std::vector<std::string> out;
        for (int i = 0; i < g_images.soft_count; i++) out.push_back(g_images.soft[static_cast<size_t>(i)].name);
        return out;
    }

    std::vector<std::string> errors_;
};

TEST_F(GraphCacheTest, PictureCacheHitsMissesAndTheEmptyName) {
    picture("BG", 40, 30, {10, 20, 30, 255});
    ASSERT_FALSE(open_archives());
    int w = 0, h = 0;
    const int a = load_pixel_image("bg", &w, &h);
    ASSERT_GE(a, 0);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(g_images.soft_total_kb, 40 * 30 * 4 / 1024);
    EXPECT_EQ(load_pixel_image("BG"), a) << "found again by name, not loaded";
    EXPECT_EQ(g_images.loads, 1);

    EXPECT_EQ(load_pixel_image("nope"), -1);
    EXPECT_EQ(errors_, std::vector<std::string>{"GRA:nope がない"});

    const int live = kit::live_pixel_images();
    EXPECT_EQ(load_pixel_image(""), -1);
    EXPECT_EQ(g_images.soft_count, 0);
    EXPECT_EQ(g_images.soft_total_kb, 0);
    EXPECT_EQ(kit::live_pixel_images(), live - 1);
}

TEST_F(GraphCacheTest, FilterChangeEmptiesEveryCacheAndFilteredPicturesAreNeverFound) {
    picture("BG", 4, 4, {60, 90, 120, 200});
    ASSERT_FALSE(open_archives());
    ASSERT_GE(load_pixel_image("BG"), 0);
    ASSERT_GE(body_image("BG"), 0);
    ASSERT_GE(part_image("BG"), 0);
    ASSERT_GE(background_part_image("BG"), 0);
    int zoom = -1;
    ASSERT_TRUE(zoom_source_image("BG", &zoom));
    const int64_t loads = g_images.loads;
    const int textures = kit::live_textures();

    S(15) = 1 << 24 | 128 << 16 | 255 << 8 | 64;  // multiply: R x 128, G x 255, B x 64
    const int filtered = load_pixel_image("BG");
    ASSERT_GE(filtered, 0);
    EXPECT_EQ(pixel(filtered), (Px{60 * 64 / 256, 90 * 255 / 256, 120 * 128 / 256, 200}));
    EXPECT_EQ(g_images.loads, loads + 1);
    EXPECT_EQ(kit::live_textures(), textures - 3) << "body, part and background part released";
    for (const auto* cache : {&g_images.body, &g_images.parts})
        for (const TextureCacheEntry& e : *cache) EXPECT_TRUE(e.name.empty() && e.texture == -1);
    for (const TextureCacheEntry& e : g_images.background_parts) EXPECT_TRUE(e.name.empty());
    for (const ZoomSourceEntry& e : g_images.zoom_source) EXPECT_TRUE(e.name.empty());

    // A filtered picture is stored under a name that nothing matches: loaded at every request.
    EXPECT_NE(load_pixel_image("BG"), filtered);
    EXPECT_EQ(g_images.loads, loads + 2);
    EXPECT_EQ(soft_names(), (std::vector<std::string>{kFilteredName, kFilteredName}));

    // The negative alone filters too; switching it on empties the cache again.
    S(15) = 0;
    S(26) = 1;
    EXPECT_EQ(pixel(load_pixel_image("BG")), (Px{195, 165, 135, 200}));
    EXPECT_EQ(soft_names(), std::vector<std::string>{kFilteredName});

    // The zoom base takes the filter too.
    ASSERT_TRUE(zoom_source_image("BG", &zoom));
    EXPECT_EQ(pixel(zoom), (Px{195, 165, 135, 200}));

    // TITLE's check: nothing happens while the filter stays, a change empties the caches.
    revalidate_image_cache();
    EXPECT_EQ(g_images.soft_count, 1);
    S(26) = 0;
    revalidate_image_cache();
    EXPECT_EQ(g_images.soft_count, 0);
    EXPECT_FALSE(colour_filter_changed());
    EXPECT_EQ(g_images.zoom_source[0].image, -1);
    kit::delete_pixel_image(zoom);
}

TEST_F(GraphCacheTest, ColourFilterMaths) {
    struct Case {
        const char* what;
        int32_t tint, negative;
        Px in, out;
    } cases[] = {
        // grey: v = (B + G + R) / 3 = (30 + 60 + 91) / 3 = 60; B = 60 * 200 / 256 ...
        {"grey tint", 0 << 24 | 100 << 16 | 150 << 8 | 200, 0, {30, 60, 91, 7},
         {60 * 200 / 256, 60 * 150 / 256, 60 * 100 / 256, 7}},
        {"multiply", 1 << 24 | 255 << 16 | 1 << 8 | 128, 0, {255, 255, 99, 0}, {127, 0, 98, 0}},
        {"mode 2 leaves the colours", 2 << 24 | 5 << 16 | 5 << 8 | 5, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"negative", 0, 1, {0, 100, 255, 9}, {255, 155, 0, 9}},
        {"negative needs bit 0", 0, 2, {0, 100, 255, 9}, {0, 100, 255, 9}},
        {"tint, then negative", 1 << 24 | 128 << 16 | 128 << 8 | 128, 3, {100, 0, 255, 1},
         {255 - 50, 255, 255 - 127, 1}},
        {"high bits of the tint word", static_cast<int32_t>(0xF9000000u) | 0x808080, 0,
         {100, 100, 100, 100}, {50, 50, 50, 100}},  // mode = bits 24-26 = 1
    };
    const int image = kit::make_pixel_image(3, 2);
    for (const Case& c : cases) {
        kit::fill_pixel_image(image, uint32_t{c.in[3]} << 24 | uint32_t{c.in[2]} << 16 |
                                         uint32_t{c.in[1]} << 8 | c.in[0]);
        apply_colour_filter(image, c.tint, c.negative);
        EXPECT_EQ(pixel(image, 0, 0), c.out) << c.what;
        EXPECT_EQ(pixel(image, 2, 1), c.out) << c.what;
    }
    kit::delete_pixel_image(image);
    apply_colour_filter(-1, 1, 1);  // a bad handle does nothing
}

TEST_F(GraphCacheTest, TheFiftiethPictureDropsTheOldest) {
    small_pictures(51);
    for (int i = 0; i < 49; i++) ASSERT_GE(load_pixel_image("P" + std::to_string(i)), 0);
    EXPECT_EQ(g_images.soft_count, 49);
    EXPECT_EQ(g_images.soft_total_kb, 49);
    const int live = kit::live_pixel_images();
    ASSERT_GE(load_pixel_image("P49"), 0);
    EXPECT_EQ(g_images.soft_count, 49);
    EXPECT_EQ(g_images.soft_total_kb, 49);
    EXPECT_EQ(kit::live_pixel_images(), live) << "the dropped picture was released";
    EXPECT_EQ(soft_names().front(), "P1");
    EXPECT_EQ(soft_names().back(), "P49");
    // The ring keeps going: P0 comes back and P1 goes.
    const int64_t loads = g_images.loads;
    ASSERT_GE(load_pixel_image("P0"), 0);
    EXPECT_EQ(g_images.loads, loads + 1);
    EXPECT_EQ(soft_names().front(), "P2");
    EXPECT_EQ(soft_names().back(), "P0");
    ASSERT_GE(load_pixel_image("P2"), 0);
    EXPECT_EQ(g_images.loads, loads + 1) << "P2 is still held";
}

TEST_F(GraphCacheTest, SizeBudgetDependsOnTheMemorySetting) {
    // 1024 x 1024 pictures are 4096 KB: 10 fit 40000 KB after the 11th, 5 fit 20000 KB.
    picture("BIG0", 1024, 1024, {0, 0, 0, 255});
    for (int i = 1; i < 11; i++) std::filesystem::copy_file(at("vl_pg/BIG0.png"), at("vl_pg/BIG" + std::to_string(i) + ".png"));
    ASSERT_FALSE(open_archives());
    for (int memory_saving : {0, 1}) {
        load_pixel_image("");
        G(64) = memory_saving;
        for (int i = 0; i < 11; i++) ASSERT_GE(load_pixel_image("BIG" + std::to_string(i)), 0);
        const int held = memory_saving ? 5 : 10;
        EXPECT_EQ(g_images.soft_count, held) << memory_saving;
        EXPECT_EQ(g_images.soft_total_kb, held * 4096) << memory_saving;
        EXPECT_EQ(soft_names().back(), "BIG10") << memory_saving;
    }
}

TEST_F(GraphCacheTest, BodyAgesOutAfterTenRequestsUnlessDrawn) {
    small_pictures(30);
    auto held = [](const std::string& name) {
        for (const TextureCacheEntry& e : g_images.body)
            if (e.name == name) return e.texture >= 0;
        return false;
    };
    const int a = body_image("P0");
    ASSERT_EQ(a, 0);
    for (int i = 1; i <= 9; i++) ASSERT_EQ(body_image("P" + std::to_string(i)), i);
    EXPECT_TRUE(held("P0"));
    EXPECT_EQ(g_images.body[0].age, 1);
    // The tenth further request (a hit on P9) releases P0; a new body then takes the entry of
    // the lowest age, the first of a tie: P0's.
    const int textures_before = kit::live_textures();
    EXPECT_EQ(body_image("P9"), 9);
    EXPECT_FALSE(held("P0"));
    EXPECT_EQ(kit::live_textures(), textures_before - 1);
    EXPECT_EQ(body_image("P10"), 0);

    const int64_t loads = g_images.loads;
    EXPECT_EQ(body_image("P10"), 0) << "a hit";
    EXPECT_EQ(g_images.loads, loads);
    EXPECT_EQ(g_images.body[0].age, kBodyAge);

    // A body drawn every frame stays however many requests come; a draw does not revive an
    // empty entry.
    for (int i = 11; i < 29; i++) {
        touch_body(0);
        ASSERT_GE(body_image("P" + std::to_string(i)), 0);
    }
    EXPECT_TRUE(held("P10"));
    touch_body(0);
    EXPECT_EQ(g_images.body[0].age, kBodyDrawAge);
    touch_body(39);
    touch_body(-1);
    touch_body(kBodyCacheEntries);
    EXPECT_EQ(g_images.body[39].age, 0);

    EXPECT_EQ(body_image("MISSING"), -1);
    int textures_held = 0;
    for (const TextureCacheEntry& e : g_images.body) textures_held += e.texture >= 0;
    const int textures = kit::live_textures();
    EXPECT_EQ(body_image(""), -1);
    EXPECT_EQ(kit::live_textures(), textures - textures_held);
    for (const TextureCacheEntry& e : g_images.body) EXPECT_TRUE(e.name.empty());
}

TEST_F(GraphCacheTest, PartsCacheRefusesOnlyWhenEveryEntryIsFresh) {
    small_pictures(60);
    // Requests alone never fill the cache: an entry is free again 39 requests after its last.
    for (int i = 0; i < 60; i++) ASSERT_GE(part_image("P" + std::to_string(i)), 0) << i;
    EXPECT_TRUE(errors_.empty());
    const int p = part_image("P59");
    EXPECT_EQ(g_images.parts[static_cast<size_t>(p)].age, kPartsAge);
    touch_part(p);
    EXPECT_EQ(g_images.parts[static_cast<size_t>(p)].age, kPartsDrawAge);

    // Every entry drawn lately: nothing is free, and the name is not even looked up.
    for (TextureCacheEntry& e : g_images.parts) {
        if (e.name.empty()) e.name = "HELD";
        e.age = 3;
    }
    EXPECT_EQ(part_image("P1"), -1);
    EXPECT_EQ(part_image("P59"), -1);
    EXPECT_EQ(errors_, (std::vector<std::string>{"エンジンの設計ミス", "エンジンの設計ミス"}));
    // One entry at its last request: released and reused.
    for (TextureCacheEntry& e : g_images.parts) e.age = 5;
    g_images.parts[7].age = 1;
    EXPECT_EQ(part_image("P3"), 7);
    EXPECT_EQ(g_images.parts[7].name, "P3");
    EXPECT_EQ(part_image(""), -1);
    for (const TextureCacheEntry& e : g_images.parts) EXPECT_EQ(e.texture, -1);
}

TEST_F(GraphCacheTest, BackgroundPartsAndReloadOfAPart) {
    small_pictures(12);
    EXPECT_EQ(background_part_image(""), 0);
    const int a = background_part_image("P0");
    ASSERT_GE(a, 0);
    for (int i = 1; i <= 8; i++) ASSERT_GE(background_part_image("P" + std::to_string(i)), 0);
    const int64_t loads = g_images.loads;
    EXPECT_EQ(background_part_image("P0"), a);
    EXPECT_EQ(g_images.loads, loads);
    EXPECT_EQ(g_images.background_parts[static_cast<size_t>(a)].age, kBackgroundPartAge);

    // A part whose draw failed gets a new texture and the retry age; its offsets stay.
    TextureCacheEntry& e = g_images.background_parts[static_cast<size_t>(a)];
    e.x = 5;
    e.y = 6;
    const int textures = kit::live_textures();
    ASSERT_TRUE(reload_part(e));
    EXPECT_EQ(kit::live_textures(), textures);
    EXPECT_TRUE(kit::texture_size(e.texture, nullptr, nullptr));
    EXPECT_EQ(e.age, kRetryAge);
    EXPECT_EQ(e.x, 5);
    EXPECT_EQ(e.y, 6);
    TextureCacheEntry missing;
    missing.name = "GONE";
    EXPECT_FALSE(reload_part(missing));
    EXPECT_EQ(missing.texture, -1);
}

TEST_F(GraphCacheTest, ZoomSourcesKeepFourPrivateCopies) {
    picture("Z0", 8, 8, {1, 0, 0, 255});
    picture("Z1", 8, 8, {2, 0, 0, 255});
    picture("Z2", 4, 2, {3, 0, 0, 255});
    picture("Z3", 8, 8, {4, 0, 0, 255});
    picture("Z4", 8, 8, {5, 0, 0, 255});
    ASSERT_FALSE(open_archives());
    int zoom = -1;
    for (int i = 0; i < 4; i++) ASSERT_TRUE(zoom_source_image("Z" + std::to_string(i), &zoom));
    EXPECT_EQ(pixel(zoom), (Px{4, 0, 0, 255}));
    const int64_t loads = g_images.loads;

    ASSERT_TRUE(zoom_source_image("z2", &zoom));  // cached; the copy is made anew at 4 x 2
    EXPECT_EQ(g_images.loads, loads);
    int w = 0, h = 0;
    kit::pixel_image_size(zoom, &w, &h);
    EXPECT_EQ(w * 100 + h, 402);
    EXPECT_EQ(pixel(zoom), (Px{3, 0, 0, 255}));
    EXPECT_EQ(g_images.zoom_source[0].name, "Z2");
    EXPECT_EQ(g_images.zoom_source[1].name, "Z3") << "the hit changed places with entry 0";

    // A fifth base drops the last entry (Z0).
    ASSERT_TRUE(zoom_source_image("Z4", &zoom));
    EXPECT_EQ(g_images.loads, loads + 1);
    std::vector<std::string> names;
    for (const ZoomSourceEntry& e : g_images.zoom_source) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Z4", "Z2", "Z3", "Z1"}));
    // The cache's copies are its own: changing the caller's copy changes nothing in the cache.
    kit::fill_pixel_image(zoom, 0);
    ASSERT_TRUE(zoom_source_image("Z4", &zoom));
    EXPECT_EQ(pixel(zoom), (Px{5, 0, 0, 255}));

    EXPECT_FALSE(zoom_source_image("NONE", &zoom));
    EXPECT_EQ(pixel(zoom), (Px{5, 0, 0, 255})) << "a failed load leaves the copy";
    const int live = kit::live_pixel_images();
    empty_zoom_source_cache();
    EXPECT_EQ(kit::live_pixel_images(), live - 4);
    kit::delete_pixel_image(zoom);
}

TEST_F(GraphCacheTest, FrameFilesAreProbedForTheirDigitCount) {
    for (const char* name : {"SEQA1.JPG", "SEQB001.JPG", "SEQB100.JPG", "SEQC01.JPG", "SEQE00001.JPG",
                             "SEQE10000.JPG"})
        put(std::string("vl_jpg/") + name, {0});
    struct Case {
        const char* base;
        int digits;
    } cases[] = {{"seqa", 1}, {"SEQB", 3}, {"SEQC", 0}, {"SEQD", 0}, {"SEQE", 5}};
    for (const Case& c : cases) EXPECT_EQ(probe_frame_digits(c.base), c.digits) << c.base;
    EXPECT_EQ(errors_, (std::vector<std::string>{"ANIM:SEQC がない", "ANIM:SEQD がない"}));
    EXPECT_EQ(frame_file_name("seqa", 1, 12), "vl_jpg\\SEQA12.JPG");
    EXPECT_EQ(frame_file_name("SEQB", 3, 7), "vl_jpg\\SEQB007.JPG");
    EXPECT_EQ(frame_file_name("SEQE", 5, 1), "vl_jpg\\SEQE00001.JPG");
}

}  // namespace
}  // namespace vela::test
