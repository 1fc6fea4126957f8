// Pictures by name: the budgeted picture cache with the colour filter, the texture caches of
// sprite bodies, sprite parts and background parts, the base pictures of a zoomed background, and
// the numbered frame files of picture sequences.
#include "present/graph_cache.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "devtools/debug.h"
#include "platform/kit.h"
#include "present/graph.h"
#include "resources/file.h"
#include "script/script_vars.h"

namespace vela {

ImageCacheState g_images;

void reset_image_caches() { g_images = ImageCacheState{}; }

namespace {

const std::string& missing_suffix() {
    static const std::string text = kit::utf8_to_sjis(" がない");
    return text;
}

void report_missing(const char* kind, const std::string& name) {
    report_error(kind + name + missing_suffix());
}

// A picture read through the resource lookup (and counted).
int read_picture(const std::string& name) {
    const int image = load_picture(name);
    if (image >= 0) g_images.loads++;
    return image;
}

int budget_kb() { return G(64) != 0 ? kSoftCacheSavingBudgetKb : kSoftCacheBudgetKb; }

// ---- The picture cache -----------------------------------------------------------------------

void empty_soft_cache() {
    for (int i = 0; i < g_images.soft_count; i++) {
        SoftImageEntry& e = g_images.soft[static_cast<size_t>(i)];
        if (e.image >= 0) kit::delete_pixel_image(e.image);
        e = SoftImageEntry{};
    }
    g_images.soft_count = 0;
    g_images.soft_total_kb = 0;
    g_images.soft_ring = 0;
}

// Drops the entry at the ring position (the oldest), or entry 0 when the ring is at the end.
void drop_oldest_soft_entry() {
    auto& soft = g_images.soft;
    int& count = g_images.soft_count;
    const int i = g_images.soft_ring < count ? g_images.soft_ring : 0;
    SoftImageEntry& e = soft[static_cast<size_t>(i)];
    if (e.image >= 0) kit::delete_pixel_image(e.image);
    g_images.soft_total_kb -= e.size_kb;
    std::move(soft.begin() + i + 1, soft.begin() + count, soft.begin() + i);
    count--;
    soft[static_cast<size_t>(count)] = SoftImageEntry{};
    if (g_images.soft_ring > count) g_images.soft_ring = count;
}

// Stores a loaded picture at the ring position and advances the ring.
void store_soft_entry(const std::string& name, int image, int width, int height) {
    int& ring = g_images.soft_ring;
    int& count = g_images.soft_count;
    if (ring < 0 || ring >= kSoftCacheEntries) ring = 0;
    SoftImageEntry& e = g_images.soft[static_cast<size_t>(ring)];
    if (e.image >= 0) {
        kit::delete_pixel_image(e.image);
        g_images.soft_total_kb -= e.size_kb;
    }
    const int64_t kb = static_cast<int64_t>(width) * height * 4 / 1024;
    e = SoftImageEntry{name, image, static_cast<int>(kb), width, height};
    g_images.soft_total_kb += e.size_kb;
    if (ring == count) {
        count++;
        ring = ring == kSoftCacheMaxHeld ? 0 : ring + 1;
    } else {
        ring++;
    }
    if (ring >= kSoftCacheEntries) ring = 0;
}

// ---- Texture caches --------------------------------------------------------------------------

void release_entry(TextureCacheEntry& e) {
    if (e.texture >= 0) kit::delete_texture(e.texture);
    e = TextureCacheEntry{};
}

template <size_t N>
void release_all(std::array<TextureCacheEntry, N>& cache) {
    for (TextureCacheEntry& e : cache) release_entry(e);
}

// One request's ageing: every entry in use loses one; those that reach 0 are released.
template <size_t N>
void age_entries(std::array<TextureCacheEntry, N>& cache) {
    for (TextureCacheEntry& e : cache) {
        if (e.age <= 0) continue;
        if (--e.age == 0) release_entry(e);
    }
}

template <size_t N>
int find_entry_by_name(const std::array<TextureCacheEntry, N>& cache, const std::string& key) {
    for (size_t i = 0; i < N; i++)
        if (!cache[i].name.empty() && cache[i].name == key) return static_cast<int>(i);
    return -1;
}

// Loads the picture and puts its texture into the entry (the old texture released).
bool fill_entry(TextureCacheEntry& e, const std::string& key, const std::string& name, int age) {
    int width = 0, height = 0;
    const int image = load_pixel_image(name, &width, &height);
    if (image < 0) return false;
    const int texture = kit::make_texture(image);
    if (e.texture >= 0) kit::delete_texture(e.texture);
    e.name = key;
    e.texture = texture;
    e.width = width;
    e.height = height;
    e.x = 0;
    e.y = 0;
    e.age = age;
    return true;
}

// The body and background-part caches: a hit, or the entry of the lowest age replaced.
template <size_t N>
int lowest_age_request(std::array<TextureCacheEntry, N>& cache, const std::string& name, int age) {
    age_entries(cache);
    const std::string key = upper_name(name);
    int index = find_entry_by_name(cache, key);
    if (index >= 0) {
        cache[static_cast<size_t>(index)].age = age;
        return index;
    }
    index = 0;
    for (size_t i = 1; i < N; i++)
        if (cache[i].age < cache[static_cast<size_t>(index)].age) index = static_cast<int>(i);
    if (!fill_entry(cache[static_cast<size_t>(index)], key, name, age)) return -1;
    return index;
}

void empty_filtered_caches() {
    empty_soft_cache();
    release_all(g_images.parts);
    release_all(g_images.background_parts);
    release_all(g_images.body);
}

// Takes the current filter values; when they changed, the cached pictures and textures (made
// under the old filter) are dropped, the zoom base pictures too.
void follow_colour_filter() {
    if (!colour_filter_changed()) return;
    g_images.filter_tint = S(15);
    g_images.filter_negative = S(26);
    empty_filtered_caches();
    empty_zoom_source_cache();
}

// Puts the picture src into *dst: copied when the sizes agree, else *dst is made anew.
bool copy_into(int src, int* dst) {
    int w = 0, h = 0;
    if (!kit::pixel_image_size(src, &w, &h)) return false;
    int dw = -1, dh = -1;
    if (*dst < 0 || !kit::pixel_image_size(*dst, &dw, &dh) || dw != w || dh != h) {
        if (*dst >= 0) kit::delete_pixel_image(*dst);
        *dst = kit::make_pixel_image(w, h);
        if (*dst < 0) return false;
    }
    kit::copy_pixel_rect(src, 0, 0, w, h, *dst, 0, 0);
    return true;
}

}  // namespace

void report_missing_picture(const std::string& name) { report_missing("GRA:", name); }

bool colour_filter_changed() {
    return S(15) != g_images.filter_tint || S(26) != g_images.filter_negative;
}

void revalidate_image_cache() { follow_colour_filter(); }

void empty_image_caches() {
    empty_filtered_caches();
    empty_zoom_source_cache();
}

int load_pixel_image(const std::string& name, int* width, int* height) {
    follow_colour_filter();
    if (name.empty()) {
        empty_soft_cache();
        return -1;
    }
    const int32_t tint = S(15);
    const int32_t negative = S(26);
    const std::string key = upper_name(name);
    if (tint == 0 || negative != 0) {
        for (int i = 0; i < g_images.soft_count; i++) {
            const SoftImageEntry& e = g_images.soft[static_cast<size_t>(i)];
            if (e.name != key || e.name == kFilteredName) continue;
            if (width) *width = e.width;
            if (height) *height = e.height;
            return e.image;
        }
    }
    while (g_images.soft_count > 0 &&
           (g_images.soft_total_kb > budget_kb() || g_images.soft_count >= kSoftCacheMaxHeld))
        drop_oldest_soft_entry();

    const int image = read_picture(name);
    int w = 0, h = 0;
    if (image < 0 || !kit::pixel_image_size(image, &w, &h)) {
        if (image >= 0) kit::delete_pixel_image(image);
        report_missing_picture(name);
        return -1;
    }
    const bool filtered = tint != 0 || negative != 0;
    if (filtered) apply_colour_filter(image, tint, negative);
    store_soft_entry(filtered ? std::string(kFilteredName) : key, image, w, h);
    if (width) *width = w;
    if (height) *height = h;
    return image;
}

void apply_colour_filter(int image, int32_t tint, int32_t negative) {
    int w = 0, h = 0;
    if (!kit::pixel_image_size(image, &w, &h)) return;
    uint8_t* p = kit::pixel_image_pixels(image);
    if (!p) return;
    const uint32_t t = static_cast<uint32_t>(tint);
    const int mode = t == 0 ? -1 : static_cast<int>((t >> 24) & 7);
    const bool invert = (negative & 1) != 0;
    if (mode != 0 && mode != 1 && !invert) return;
    // Per channel B, G, R, A: the factor (256 keeps the value) and the inversion mask (255 - v
    // is v ^ 255). Alpha is never changed.
    const bool tinted = mode == 0 || mode == 1;
    const uint8_t flip = invert ? 255 : 0;
    const uint16_t factor[4] = {static_cast<uint16_t>(tinted ? t & 255 : 256),
                                static_cast<uint16_t>(tinted ? (t >> 8) & 255 : 256),
                                static_cast<uint16_t>(tinted ? (t >> 16) & 255 : 256), 256};
    const uint8_t mask[4] = {flip, flip, flip, 0};
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    if (mode == 0) {
        // Grey tint: one grey value a pixel, through a table per channel.
        uint8_t table[3][256];
        for (int c = 0; c < 3; c++)
            for (uint32_t v = 0; v < 256; v++)
                table[c][v] = static_cast<uint8_t>((v * factor[c] >> 8) ^ mask[c]);
        for (size_t i = 0; i < bytes; i += 4) {
            const unsigned v = (unsigned{p[i]} + p[i + 1] + p[i + 2]) / 3;
            p[i] = table[0][v];
            p[i + 1] = table[1][v];
            p[i + 2] = table[2][v];
        }
        return;
    }
    // Multiply and negative: the same byte formula on every channel, in blocks of four pixels
    // that the compiler turns into vector code.
    uint16_t f16[16];
    uint8_t m16[16];
    for (int k = 0; k < 16; k++) {
        f16[k] = factor[k & 3];
        m16[k] = mask[k & 3];
    }
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16)
        for (int k = 0; k < 16; k++)
            p[i + k] = static_cast<uint8_t>(((p[i + k] * f16[k]) >> 8) ^ m16[k]);
    for (; i < bytes; i++) p[i] = static_cast<uint8_t>(((p[i] * f16[i & 15]) >> 8) ^ m16[i & 15]);
}

// ---- Texture caches ----------------------------------------------------------------------------

int body_image(const std::string& name) {
    if (name.empty()) {
        empty_body_cache();
        return -1;
    }
    return lowest_age_request(g_images.body, name, kBodyAge);
}

int background_part_image(const std::string& name) {
    if (name.empty()) {
        empty_background_part_cache();
        return 0;
    }
    return lowest_age_request(g_images.background_parts, name, kBackgroundPartAge);
}

int part_image(const std::string& name) {
    if (name.empty()) {
        empty_parts_cache();
        return -1;
    }
    auto& parts = g_images.parts;
    age_entries(parts);
    int free_index = -1;
    for (size_t i = 0; i < parts.size() && free_index < 0; i++)
        if (parts[i].age == 0) free_index = static_cast<int>(i);
    if (free_index < 0) {
        static const std::string message = kit::utf8_to_sjis("エンジンの設計ミス");
        report_error(message);
        return -1;
    }
    const std::string key = upper_name(name);
    const int hit = find_entry_by_name(parts, key);
    if (hit >= 0) {
        parts[static_cast<size_t>(hit)].age = kPartsAge;
        return hit;
    }
    if (!fill_entry(parts[static_cast<size_t>(free_index)], key, name, kPartsAge)) return -1;
    return free_index;
}

void empty_body_cache() { release_all(g_images.body); }
void empty_parts_cache() { release_all(g_images.parts); }
void empty_background_part_cache() { release_all(g_images.background_parts); }

void touch_body(int index) {
    if (index < 0 || index >= kBodyCacheEntries) return;
    TextureCacheEntry& e = g_images.body[static_cast<size_t>(index)];
    if (e.age != 0) e.age = kBodyDrawAge;
}

void touch_part(int index) {
    if (index < 0 || index >= kPartsCacheEntries) return;
    TextureCacheEntry& e = g_images.parts[static_cast<size_t>(index)];
    if (e.age != 0) e.age = kPartsDrawAge;
}

bool reload_part(TextureCacheEntry& entry) {
    if (entry.name.empty()) return false;
    // The load may empty the caches (a new colour filter), the entry's own name included.
    const std::string name = entry.name;
    const int x = entry.x, y = entry.y;
    if (!fill_entry(entry, name, name, kRetryAge)) return false;
    entry.x = x;
    entry.y = y;
    return true;
}

// ---- Base pictures of a zoomed background -------------------------------------------------------

bool zoom_source_image(const std::string& name, int* zoom_image) {
    follow_colour_filter();
    auto& cache = g_images.zoom_source;
    const std::string key = upper_name(name);
    if (key.empty()) return false;
    for (size_t i = 0; i < cache.size(); i++) {
        if (cache[i].name != key || cache[i].image < 0) continue;
        if (!copy_into(cache[i].image, zoom_image)) return false;
        std::swap(cache[i], cache[0]);
        return true;
    }
    const int image = read_picture(key);
    int w = 0, h = 0;
    if (image < 0 || !kit::pixel_image_size(image, &w, &h)) {
        if (image >= 0) kit::delete_pixel_image(image);
        report_missing_picture(name);
        return false;
    }
    // The base picture is a private copy, not a picture of the budgeted cache; it takes the
    // colour filter like every other picture of the scene.
    if (S(15) != 0 || S(26) != 0) apply_colour_filter(image, S(15), S(26));
    if (!copy_into(image, zoom_image)) {
        kit::delete_pixel_image(image);
        return false;
    }
    ZoomSourceEntry& last = cache[cache.size() - 1];
    if (last.image >= 0) kit::delete_pixel_image(last.image);
    std::move_backward(cache.begin(), cache.end() - 1, cache.end());
    cache[0] = ZoomSourceEntry{key, image, w, h};
    return true;
}

void empty_zoom_source_cache() {
    for (ZoomSourceEntry& e : g_images.zoom_source) {
        if (e.image >= 0) kit::delete_pixel_image(e.image);
        e = ZoomSourceEntry{};
    }
}

bool picture_cached(const std::string& key) {
    for (int i = 0; i < g_images.soft_count; i++)
        if (g_images.soft[static_cast<size_t>(i)].name == key) return true;
    return false;
}

// ---- Numbered frame files --------------------------------------------------------------------

int probe_frame_digits(const std::string& base_name) {
    const std::string prefix = "vl_jpg\\" + upper_name(base_name);
    static const char* const kFirstFrames[5] = {"1", "10", "100", "1000", "10000"};
    for (int digits = 1; digits <= 5; digits++)
        if (kit::file_exists(prefix + kFirstFrames[digits - 1] + ".JPG")) return digits;
    report_missing("ANIM:", base_name);
    return 0;
}

std::string frame_file_name(const std::string& base_name, int digits, int frame) {
    char number[16];
    std::snprintf(number, sizeof number, "%0*d", std::clamp(digits, 1, 5), frame);
    return "vl_jpg\\" + upper_name(base_name) + number + ".JPG";
}

}  // namespace vela
