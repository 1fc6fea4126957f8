// The store of pictures decoded ahead (see picture_ahead.h).
#include "resources/picture_ahead.h"

#include <algorithm>

#include "platform/kit.h"
#include "resources/file.h"

namespace vela {

// The one store shared by every function below; each reads and changes it directly.
PictureAheadState g_picture_ahead;

// Replaces every field with its default, the switch and counters included, and calls no release,
// so the old handles are simply forgotten.
void reset_picture_ahead_state() { g_picture_ahead = PictureAheadState{}; }

namespace {

// Frees the kit picture and takes its bytes off the total; the caller must still remove the entry
// from held.
void release(AheadPicture& p) {
    kit::release_pixel_image(p.image);
    g_picture_ahead.held_bytes -= p.bytes;
}

}  // namespace

void drop_pictures_ahead() {
    PictureAheadState& s = g_picture_ahead;
    for (AheadPicture& p : s.held) release(p);
    s.held.clear();
    s.held_bytes = 0;
    s.missing.clear();
    // Only emptying the whole store raises the generation; keep_pictures_ahead and
    // take_picture_ahead leave it alone.
    s.generation++;
}

void keep_pictures_ahead(const std::vector<std::string>& keys) {
    auto& held = g_picture_ahead.held;
    auto unwanted = [&keys](const AheadPicture& p) {
        return std::find(keys.begin(), keys.end(), p.key) == keys.end();
    };
    // Release first, then erase with the same test: after remove_if the unwanted entries are
    // moved-from and their handles can no longer be reached.
    for (AheadPicture& p : held)
        if (unwanted(p)) release(p);
    held.erase(std::remove_if(held.begin(), held.end(), unwanted), held.end());
}

bool picture_known_ahead(const std::string& key) {
    const PictureAheadState& s = g_picture_ahead;
    for (const AheadPicture& p : s.held)
        if (p.key == key) return true;
    // Names that were missing count as known, so the look-ahead does not try them again.
    return std::find(s.missing.begin(), s.missing.end(), key) != s.missing.end();
}

bool picture_ahead_room() {
    const PictureAheadState& s = g_picture_ahead;
    // Checked before a decode, so the total can pass the budget by one picture, e.g. 31 MiB held
    // plus a 4 MiB picture gives 35 MiB.
    return static_cast<int>(s.held.size()) < kAheadPictures && s.held_bytes < kAheadBudgetBytes;
}

bool decode_picture_ahead(const std::string& key) {
    PictureAheadState& s = g_picture_ahead;
    // A picture missing ahead reports nothing: the real load reports it where it happens.
    const std::string last_error = g_file.last_error;
    const int image = load_picture_from_archives(key);
    g_file.last_error = last_error;
    int w = 0, h = 0;
    if (image < 0 || !kit::pixel_image_size(image, &w, &h)) {
        if (image >= 0) kit::delete_pixel_image(image);
        // At most 64 names are kept; once the list is full, further missing names may be tried
        // again.
        if (s.missing.size() < 64) s.missing.push_back(key);
        return false;
    }
    // Four bytes a pixel, in 64 bits: 1920 by 1080 gives 8294400.
    const int64_t bytes = int64_t{w} * h * 4;
    s.held.push_back(AheadPicture{key, image, bytes});
    s.held_bytes += bytes;
    s.decodes++;
    return true;
}

int take_picture_ahead(const std::string& key) {
    PictureAheadState& s = g_picture_ahead;
    for (size_t i = 0; i < s.held.size(); i++) {
        if (s.held[i].key != key) continue;
        // Ownership passes to the caller: the bytes leave the total with no release, and erase
        // keeps the decode order.
        const int image = s.held[i].image;
        s.held_bytes -= s.held[i].bytes;
        s.held.erase(s.held.begin() + static_cast<std::ptrdiff_t>(i));
        s.served++;
        return image;
    }
    return -1;
}

}  // namespace vela
