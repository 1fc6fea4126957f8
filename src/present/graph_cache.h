// Pictures by name: the budgeted picture cache with the colour filter, the three texture caches
// of the layers that change most often, the base pictures of a zoomed background, numbered frame
// files, and the sprite-set and background-set definitions.
//
// Pictures and textures are kit handles (-1 for none). A cache owns the handles it holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

constexpr int kSoftCacheEntries = 50;
constexpr int kSoftCacheMaxHeld = 49;      // entries kept before a new one is added
constexpr int kSoftCacheBudgetKb = 40000;
constexpr int kSoftCacheSavingBudgetKb = 20000;
constexpr int kBodyCacheEntries = 40;
constexpr int kPartsCacheEntries = 40;
constexpr int kBackgroundPartCacheEntries = 10;
constexpr int kZoomSourceEntries = 4;
constexpr int kBodyAge = 10;               // on load or hit
constexpr int kPartsAge = 39;
constexpr int kBackgroundPartAge = 10;
constexpr int kBodyDrawAge = 4;            // set by a draw when the age is not 0
constexpr int kPartsDrawAge = 8;
constexpr int kRetryAge = 9;               // after a reload of a part whose draw failed
// Name under which a picture loaded through an active colour filter is stored; never matched.
constexpr const char* kFilteredName = "$$$$$";

struct SoftImageEntry {
    std::string name;
    int image = -1;
    int size_kb = 0;
    int width = 0;
    int height = 0;
};

struct TextureCacheEntry {
    std::string name;
    int texture = -1;
    int width = 0;
    int height = 0;
    int x = 0;           // offset of a part (parts and background-part caches)
    int y = 0;
    int age = 0;
};

struct ZoomSourceEntry {
    std::string name;
    int image = -1;      // a private copy
    int width = 0;
    int height = 0;
};

struct ImageCacheState {
    std::array<SoftImageEntry, kSoftCacheEntries> soft{};
    int soft_count = 0;
    int soft_total_kb = 0;
    int soft_ring = 0;
    int32_t filter_tint = 0;       // S15 at the last load
    int32_t filter_negative = 0;   // S26 at the last load
    std::array<TextureCacheEntry, kBodyCacheEntries> body{};
    std::array<TextureCacheEntry, kPartsCacheEntries> parts{};
    std::array<TextureCacheEntry, kBackgroundPartCacheEntries> background_parts{};
    std::array<ZoomSourceEntry, kZoomSourceEntries> zoom_source{};
    // Count of pictures read through the resource lookup (tests and the state dump).
    int64_t loads = 0;
};

extern ImageCacheState g_images;

// ---- The picture cache -----------------------------------------------------------------------

// A picture by name (Shift-JIS, as given), filtered by S15/S26. The handle belongs to the cache
// and stays valid until the cache drops the entry (a later load may do so); callers that keep a
// picture copy it or make a texture at once. -1 when missing ("GRA:name がない" is reported);
// the empty name empties the cache and gives -1.
int load_pixel_image(const std::string& name, int* width = nullptr, int* height = nullptr);
// Reports "GRA:" + name + " がない" (a picture or set that does not exist).
void report_missing_picture(const std::string& name);
// Applies the tint (S15) and negative (S26) filter values to a picture in place.
void apply_colour_filter(int image, int32_t tint, int32_t negative);
// Empties every cache (pictures, bodies, parts, background parts, zoom sources).
void empty_image_caches();
// Whether S15 or S26 differ from the values remembered at the last load.
bool colour_filter_changed();
// (revalidate_image_cache of graph.h: a changed filter is remembered and empties the caches.)

// ---- Texture caches --------------------------------------------------------------------------

// Index of the entry holding the name's texture, -1 on failure. The empty name empties the cache
// (the background-part cache gives 0 for it). The caller of part_image and
// background_part_image writes the offsets into the entry.
int body_image(const std::string& name);
int part_image(const std::string& name);
int background_part_image(const std::string& name);
void empty_body_cache();
void empty_parts_cache();
void empty_background_part_cache();
// Refreshes the age of an entry that was drawn (to the draw age when it is not 0).
void touch_body(int index);
void touch_part(int index);
// A part whose draw failed: reloaded with load_pixel_image, given kRetryAge and a new texture.
// false when the picture cannot be loaded.
bool reload_part(TextureCacheEntry& entry);

// The base picture of a zoomed background set: copies (or makes anew) *zoom_image from the
// cache or from the resource lookup. *zoom_image belongs to the caller; one of another size is
// deleted and replaced. The base pictures take the colour filter and are dropped when it changes.
// false when the picture cannot be loaded ("GRA:name がない" is reported).
bool zoom_source_image(const std::string& name, int* zoom_image);
void empty_zoom_source_cache();

// ---- Numbered frame files ----------------------------------------------------------------------

// The digit count (1-5) of a frame sequence in "vl_jpg", probed as the frame files name it; 0
// when none exists ("ANIM:name がない" is reported).
int probe_frame_digits(const std::string& base_name);
// "vl_jpg\\NAME<frame>.JPG" with the digit count's format (1: no leading zeros).
std::string frame_file_name(const std::string& base_name, int digits, int frame);

// ---- Sprite-set and background-set definitions ------------------------------------------------

struct SetDefinitions {
    std::vector<std::string> prefixes;                 // set-name prefixes, sprite script first
    std::vector<std::vector<std::string>> bodies;      // per prefix, its body names
};
extern SetDefinitions g_sets;
void reset_set_definitions();

// Expands the lines of a definition script (its data lines in order; the first is not read)
// into a plain set list; adds to the prefix lists.
std::vector<std::string> expand_set_definitions(const std::vector<std::string>& lines,
                                                bool is_background);
// Index of the header line equal to name in a set list, -1 when there is none.
int find_set(const std::vector<std::string>& list, const std::string& name);
// The name upper-cased, with a character's body exchanged as S700-S799 ask.
std::string apply_body_substitution(const std::string& name);
// An image line of a set: the name and its optional ",x,y" offsets.
struct SetImageLine {
    std::string name;
    int x = 0;
    int y = 0;
};
SetImageLine parse_set_image_line(const std::string& line);
// The picture names of a set (upper-cased "#..." name) as its loads read them: a background set's
// base and parts, a sprite set's body and parts. Empty when there is no such set.
std::vector<std::string> set_picture_names(const std::string& name, bool is_background);

// Whether the picture cache holds the picture of that upper-cased name (taken without a filter),
// so that asking for it soon will most likely read nothing. (The texture caches are not asked:
// their entries age with every request and are often gone by the time a command runs.)
bool picture_cached(const std::string& key);

// Forgets every handle without releasing it (the kit was shut down or is being reset).
void reset_image_caches();

}  // namespace vela
