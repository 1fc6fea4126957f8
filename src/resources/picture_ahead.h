// Pictures decoded ahead: a small store of pictures that the look-ahead of the script decoded
// while the game waited, by resource name. It sits below the picture caches, where a picture is
// read from the archives and decoded: load_picture hands a held picture over (the handle itself,
// no copy) when the name is asked for, and decodes as usual when none is held. What the caches
// keep, filter and report is unchanged; only the moment of the decode moves.
//
// The store owns the pictures it holds. It is emptied when the archives are opened again, at a
// return to the title, a load and a reset, and whenever the archives change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela {

constexpr int kAheadPictures = 12;                         // pictures held at most
constexpr int64_t kAheadBudgetBytes = 32ll * 1024 * 1024;  // no decode once this much is held

struct AheadPicture {
    std::string key;     // upper-cased resource name
    int image = -1;      // kit picture, as load_picture would have made it
    int64_t bytes = 0;
};

struct PictureAheadState {
    bool enabled = true;                 // off: nothing is decoded ahead (--no-look-ahead)
    std::vector<AheadPicture> held;      // in decode order
    int64_t held_bytes = 0;
    std::vector<std::string> missing;    // names found in no archive ahead (not tried again)
    // Counts for tests and benchmarks (not part of the state dump: a run with and without the
    // look-ahead must dump the same).
    int64_t decodes = 0;                 // pictures decoded ahead
    int64_t served = 0;                  // of them, handed over to a real load
    uint32_t generation = 0;             // grows whenever the store is emptied
};

extern PictureAheadState g_picture_ahead;
// Forgets every held handle without releasing it (the kit was shut down or is being reset).
void reset_picture_ahead_state();

// Releases every held picture and forgets the missing names (the archives changed, the title,
// a load or a reset). The switch stays as it is.
void drop_pictures_ahead();
// Releases the held pictures whose names are not among keys (upper-cased names).
void keep_pictures_ahead(const std::vector<std::string>& keys);
// Whether the picture of that name is held, or was found missing ahead.
bool picture_known_ahead(const std::string& key);
// Whether the store takes another picture (count and byte budget).
bool picture_ahead_room();
// Decodes the picture of that name from the archives into the store. Nothing is reported for a
// missing picture and the lookup's last error stays as it was. false when it is missing.
bool decode_picture_ahead(const std::string& key);
// The held picture of that name handed over to the caller (who owns it from now on); -1 when
// none is held.
int take_picture_ahead(const std::string& key);

}  // namespace vela
