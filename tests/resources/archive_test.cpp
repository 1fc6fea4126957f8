// Opening the title's archives: headers, precedence, names, damaged tables.
#include <gtest/gtest.h>

#include <random>

#include "resources/file.h"
#include "resources/resources_test_util.h"
#include "script/script_slots.h"

namespace vela::test {
namespace {

using ArchiveTest = TitleTest;

// Script archives use the "VLN0" magic and a 12-byte row tail (base, size, offset), where picture
// and music archives have an 8-byte tail.
std::vector<uint8_t> script_archive(const std::vector<EntrySpec>& entries) {
    return engine_archive("VLN0", entries, 12);
}

// An empty string stands for a slot whose pool holds no strings. The cast means slot must be
// non-negative and inside g_slots.
std::string first_string(int slot) {
    const auto& s = g_slots[static_cast<size_t>(slot)].strings;
    return s.empty() ? std::string() : s[0];
}

// The archive index follows the number in the file name, and file names match in any case. A later
// archive overrides an earlier one for the same entry name. Inside one archive, the first of two
// rows that differ only in case is the one found.
TEST_F(ArchiveTest, LaterScriptArchivesWinAndNamesIgnoreCase) {
    put("vl_scr.vla", script_archive({{"_START", compiled_script({"one"}, 1)},
                                      {"title", compiled_script({"title"}, 1)},
                                      {"DUP", compiled_script({"first row"}, 1)},
                                      {"dup", compiled_script({"second row"}, 1)}}));
    put("vl_scr2.vla", script_archive({{"_START", compiled_script({"two"}, 1)}}));
    put("VL_SCR3.VLA", script_archive({{"_start", compiled_script({"three"}, 1)}}));
    // open_archives returns false on success and true when the start cannot go ahead.
    ASSERT_FALSE(open_archives());

    // load_compiled_script returns 0 when the script is loaded into the slot and 1 when no archive
    // has the name.
    ASSERT_EQ(load_compiled_script("_start", 0), 0);
    EXPECT_EQ(first_string(0), "three");
    // The slot name is expected as "_START" even though the winning row in VL_SCR3 spells it
    // "_start".
    EXPECT_EQ(g_slots[0].name, "_START");
    for (const char* name : {"TITLE", "Title", "title"}) {
        ASSERT_EQ(load_compiled_script(name, 1), 0) << name;
        EXPECT_EQ(first_string(1), "title");
    }
    ASSERT_EQ(load_compiled_script("Dup", 1), 0);
    EXPECT_EQ(first_string(1), "first row");
    EXPECT_EQ(load_compiled_script("nothing", 1), 1);

    EntryRef ref;
    // Archive 2 is VL_SCR3 (vl_scr → 0, vl_scr2 → 1, VL_SCR3 → 2), and its row 0 is the only row
    // it has.
    ASSERT_TRUE(find_entry(ArchiveKind::Scripts, "_Start", &ref));
    EXPECT_EQ(ref.archive, 2);
    EXPECT_EQ(ref.entry, 0);
}

// Only an absent vl_scr.vla makes the open fail. A rejected header still lets the open succeed,
// but with an empty table.
TEST_F(ArchiveTest, MissingOrBadFirstScriptArchive) {
    EXPECT_TRUE(open_archives()) << "no vl_scr.vla: the start fails";

    // "VLX0" is not a script archive: ignored, the open succeeds, the start script is missing.
    put("vl_scr.vla", engine_archive("VLX0", {{"_START", compiled_script({"x"}, 1)}}, 12));
    // Version '1' is rejected for scripts just as the kind byte 'X' is. Here the rejected archive
    // records no problem text, unlike slot 0.
    put("vl_scr2.vla", engine_archive("VLN1", {{"_START", compiled_script({"x"}, 1)}}, 12));
    ASSERT_FALSE(open_archives());
    EXPECT_TRUE(g_file.scripts[0].names.empty());
    EXPECT_FALSE(g_file.scripts[0].problem.empty());
    EXPECT_TRUE(g_file.scripts[1].names.empty());
    EXPECT_EQ(load_compiled_script("_start", 0), 1);
    // The failed start load leaves the read flag base at 0.
    EXPECT_EQ(g_file.current_read_flag_base, 0);
}

TEST_F(ArchiveTest, PictureHeadersAndEmptyTables) {
    put("vl_scr.vla", script_archive({}));
    // Any kind byte passes for pictures; version must be '1'. A bad header keeps the exists flag.
    put("vl_gra.vla", engine_archive("VLQ1", {{"A", {1, 2, 3}}}, 8));
    put("vl_gra2.vla", engine_archive("VLG2", {{"B", {1, 2, 3}}}, 8));
    put("vl_gra10.vla", engine_archive("VLG1", {}, 8));
    ASSERT_FALSE(open_archives());
    EntryRef ref;
    EXPECT_TRUE(find_entry(ArchiveKind::Pictures, "a", &ref));
    EXPECT_EQ(ref.archive, 0);
    // "B" exists only in the rejected vl_gra2, so no archive finds it.
    EXPECT_FALSE(find_entry(ArchiveKind::Pictures, "B", &ref));
    EXPECT_TRUE(g_file.pictures[1].exists);
    // vl_gra10 lands at pictures[9]. No vl_gra6 was written, so pictures[5] stays absent.
    EXPECT_TRUE(g_file.pictures[9].exists);
    EXPECT_TRUE(g_file.pictures[9].problem.empty()) << "entry_count 0 is a valid archive";
    EXPECT_FALSE(g_file.pictures[5].exists);
    std::vector<uint8_t> data;
    // Entries are addressed as {archive, row}. Row 1 of a one-row archive and archive 10 of ten
    // both fail.
    ASSERT_TRUE(read_entry(ArchiveKind::Pictures, {0, 0}, &data));
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(read_entry(ArchiveKind::Pictures, {0, 1}, &data));
    EXPECT_FALSE(read_entry(ArchiveKind::Pictures, {10, 0}, &data));
}

TEST_F(ArchiveTest, TruncatedTablesAndDataBeyondTheEnd) {
    put("vl_scr.vla", script_archive({}));
    // The table says three rows; the file ends in the middle of the second.
    std::vector<uint8_t> cut = engine_archive("VLG1", {{"KEEP", {9}, 0, 0}, {"LOST", {8}}, {"GONE", {7}}}, 8);
    // Each row is 13 bytes (name of 4 + terminator + 8), so 16 + 13 + 6 keeps the header, the
    // whole KEEP row and 6 bytes of LOST.
    cut.resize(16 + 13 + 6);
    put("vl_gra.vla", cut);
    // In the second archive the entry's data lies past the end: the lookup reads it as missing
    // and goes on to the first archive.
    put("vl_gra2.vla", engine_archive("VLG1", {{"KEEP", {1, 2}, 0, 1000}, {"HUGE", {1}, 0, 0xFFFFFFF0}}, 8));
    ASSERT_FALSE(open_archives());
    // Rows are kept only while they fit in the file, and the problem text reports how many
    // survived.
    EXPECT_EQ(g_file.pictures[0].names, std::vector<std::string>{"KEEP"});
    EXPECT_NE(g_file.pictures[0].problem.find("1 of 3"), std::string::npos) << g_file.pictures[0].problem;
    EntryRef ref;
    ASSERT_TRUE(find_entry(ArchiveKind::Pictures, "keep", &ref));
    EXPECT_EQ(ref.archive, 0);
    // HUGE's offset 0xFFFFFFF0 plus size 1 would wrap in 32 bits, so the row must not be taken as
    // valid.
    EXPECT_FALSE(find_entry(ArchiveKind::Pictures, "HUGE", &ref));
    std::vector<uint8_t> data;
    EXPECT_FALSE(read_entry(ArchiveKind::Pictures, {1, 1}, &data));
    // KEEP's data (offset 0, the header's first byte) lies inside the file and reads.
    ASSERT_TRUE(read_entry(ArchiveKind::Pictures, {0, 0}, &data));
}

// Random sizes of 0–79 bytes, and small values (0–3) in a third of the bytes, give believable
// counts and sizes. Half the rounds start with a real magic, so the table parser runs past the
// header check.
TEST_F(ArchiveTest, TablesOfAnyBytesNeverReadOutside) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> bytes(rng() % 80);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 4 : rng());
        if (bytes.size() >= 4 && round % 2 == 0) std::memcpy(bytes.data(), round % 4 == 0 ? "VLN0" : "VLG1", 4);
        for (ArchiveKind kind : {ArchiveKind::Scripts, ArchiveKind::Pictures, ArchiveKind::Music}) {
            Archive a;
            parse_archive_table(kind, bytes.data(), bytes.size(), bytes.size(), &a);
            for (const auto& [name, row] : a.index) {
                ASSERT_LT(row, a.names.size());
                // The sum is taken in 64 bits so a wrapping offset cannot pass the bound.
                ASSERT_LE(uint64_t{a.data_offset[row]} + a.data_size[row], bytes.size());
            }
        }
    }
}

TEST_F(ArchiveTest, MusicAndKitFamilies) {
    put("vl_scr.vla", script_archive({}));
    ASSERT_FALSE(open_archives());
    EXPECT_FALSE(g_file.music_uses_stream);

    // The music header is not checked.
    put("vl_bgm.vla", engine_archive("????", {{"M01", {'W', 'A', 'D', 'Y'}}}, 8));
    put("vl_cv2.vla", {});                      // an archive file counts by its presence
    std::filesystem::create_directories(at("VL_PG"));  // so does a real folder
    ASSERT_FALSE(open_archives());
    EXPECT_TRUE(g_file.music_uses_stream);
    EntryRef ref;
    EXPECT_TRUE(find_entry(ArchiveKind::Music, "m01", &ref));
    // Kit family index 0 has no number suffix (VL_PG), and index 1 is suffix 2 (vl_cv2).
    EXPECT_FALSE(archive_exists(KitFamily::Voices, 0));
    EXPECT_TRUE(archive_exists(KitFamily::Voices, 1));
    EXPECT_TRUE(archive_exists(KitFamily::Pictures, 0));
    EXPECT_FALSE(archive_exists(KitFamily::Pictures, 1));
    // Prefixes are lower case with a trailing backslash. They are filled for every index, present
    // or not; nothing named vl_se10 exists here.
    EXPECT_EQ(g_file.voice_prefix[1], "vl_cv2\\");
    EXPECT_EQ(g_file.se_prefix[9], "vl_se10\\");
    EXPECT_EQ(g_file.png_prefix[0], "vl_pg\\");

    put("vl_ogm.vla", {});
    ASSERT_FALSE(open_archives());
    // Once vl_ogm.vla is present as well, the stream mode turns off even though vl_bgm.vla is
    // still there.
    EXPECT_FALSE(g_file.music_uses_stream);
}

TEST_F(ArchiveTest, ArchivesStayOpenAndResetClosesThem) {
    const int before = kit::live_file_readers();
    put("vl_scr.vla", script_archive({{"A", compiled_script({"a"}, 1)}}));
    put("vl_gra.vla", engine_archive("VLG1", {{"P", {1}}}, 8));
    put("vl_gra2.vla", engine_archive("VLG0", {{"P", {1}}}, 8));   // ignored: not kept open
    ASSERT_FALSE(open_archives());
    // Only the two accepted archives keep a reader open. The rejected VLG0 archive leaves none.
    EXPECT_EQ(kit::live_file_readers(), before + 2);
    // Replacing a file after the open does not disturb the archive that is open.
    std::filesystem::remove(at("vl_scr.vla"));
    // The entry is read through the reader opened earlier, not by reopening the deleted path.
    EXPECT_EQ(load_compiled_script("a", 0), 0);
    reset_file_state();
    EXPECT_EQ(kit::live_file_readers(), before);
}

}  // namespace
}  // namespace vela::test
