// The kit's archive container: files of "folder\name" found inside "folder.vla".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/kit.h"
#include "support/run_tools.h"

namespace {

namespace fs = std::filesystem;

// Points the kit's title folder at a fresh temporary folder, so relative names such as
// "vl_cv\A001.ogg" resolve there. TearDown restores "." before removing the folder.
class KitArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = vela::test::make_temp_folder("kitarc");
        kit::set_title_folder(dir_);
    }
    void TearDown() override {
        kit::set_title_folder(".");
        fs::remove_all(dir_);
    }
    // Writes text under the fixture folder, creating parent folders, and returns the full path so
    // it can serve as an archive source.
    std::string put(const std::string& rel, const std::string& text) {
        fs::path p = fs::path(dir_) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // The "<missing>" marker keeps a failed read apart from an entry that is empty.
    std::string read(const std::string& name) {
        std::vector<uint8_t> v;
        if (!kit::read_file(name, &v)) return "<missing>";
        return std::string(v.begin(), v.end());
    }
    std::string dir_;
};

TEST_F(KitArchiveTest, FilesAreFoundInsideTheArchiveAndRealFilesWin) {
    std::string a = put("src/a.ogg", "voice a"), b = put("src/b.ogg", "voice b"), c = put("src/c.ogg", "");
    std::string error;
    ASSERT_TRUE(kit::write_kit_archive(dir_ + "/vl_cv.vla",
                                       {{"A001.ogg", a}, {"chara\\B002.ogg", b}, {"empty.ogg", c}}, &error))
        << error;
    // Lookup ignores case and accepts either separator. The part before the first separator names
    // the archive, and the rest must match the whole stored name, so B002 without "chara" is
    // missing.
    EXPECT_EQ(read("vl_cv\\A001.ogg"), "voice a");
    EXPECT_EQ(read("VL_CV\\CHARA\\b002.OGG"), "voice b");
    EXPECT_EQ(read("vl_cv/chara/B002.ogg"), "voice b");
    EXPECT_EQ(read("vl_cv\\empty.ogg"), "");
    EXPECT_EQ(read("vl_cv\\B002.ogg"), "<missing>");
    EXPECT_TRUE(kit::file_exists("vl_cv\\a001.ogg"));
    EXPECT_FALSE(kit::file_exists("vl_cv\\none.ogg"));
    EXPECT_TRUE(kit::folder_exists("vl_cv"));
    EXPECT_TRUE(kit::folder_exists("vl_cv\\chara"));
    EXPECT_FALSE(kit::folder_exists("vl_cv\\other"));
    EXPECT_FALSE(kit::folder_exists("vl_se"));

    // A reader over an entry sees only that entry.
    int r = kit::open_file_reader("vl_cv\\chara\\b002.ogg");
    ASSERT_GE(r, 0);
    // The size is that of "voice b" (7). Reading 5 bytes from offset 2 gives "ice b", while offset
    // 3 plus 5 bytes passes the entry's end and fails instead of reading beyond it.
    EXPECT_EQ(kit::file_reader_size(r), 7);
    char buf[8] = {};
    EXPECT_TRUE(kit::file_reader_read(r, 2, buf, 5));
    EXPECT_STREQ(buf, "ice b");
    EXPECT_FALSE(kit::file_reader_read(r, 3, buf, 5));
    kit::close_file_reader(r);

    // A real file of the same name wins: authors patch an archive by dropping a file in.
    put("vl_cv/A001.ogg", "patched");
    EXPECT_EQ(read("vl_cv\\a001.ogg"), "patched");
    EXPECT_EQ(read("vl_cv\\chara\\b002.ogg"), "voice b");

    // Rewriting the archive is noticed.
    ASSERT_TRUE(kit::write_kit_archive(dir_ + "/vl_cv.vla", {{"chara\\B002.ogg", a}}, &error));
    // After the archive is rewritten, the same name returns the new bytes, so a lookup made before
    // the rewrite does not keep answering.
    EXPECT_EQ(read("vl_cv\\chara\\b002.ogg"), "voice a");

    std::vector<kit::KitArchiveEntry> entries;
    ASSERT_TRUE(kit::list_kit_archive(dir_ + "/vl_cv.vla", &entries, &error));
    ASSERT_EQ(entries.size(), 1u);
    // The listing keeps the stored name exactly as written, with its case and backslash.
    EXPECT_EQ(entries[0].name, "chara\\B002.ogg");
}

TEST_F(KitArchiveTest, WriterRefusesDuplicateNames) {
    std::string a = put("a", "x");
    std::string error;
    // Duplicates are compared case-insensitively. A missing source file gives an error that names
    // its path, and neither failure leaves an archive file behind.
    EXPECT_FALSE(kit::write_kit_archive(dir_ + "/vl_se.vla", {{"X.wav", a}, {"x.WAV", a}}, &error));
    EXPECT_NE(error.find("already"), std::string::npos);
    EXPECT_FALSE(kit::write_kit_archive(dir_ + "/vl_se.vla", {{"X.wav", dir_ + "/none"}}, &error));
    EXPECT_NE(error.find(dir_ + "/none"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ + "/vl_se.vla"));
}

TEST_F(KitArchiveTest, DamagedContainersReadAsMissing) {
    std::string a = put("src/a", "0123456789");
    std::string error;
    ASSERT_TRUE(kit::write_kit_archive(dir_ + "/good.vla", {{"one", a}, {"two", a}}, &error));
    std::ifstream in(dir_ + "/good.vla", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // Cut anywhere: the entries whose data is gone are missing; nothing crashes.
    for (size_t n = 0; n < whole.size(); n++) {
        put("cut.vla", whole.substr(0, n));
        std::string one = read("cut\\one"), two = read("cut\\two");
        EXPECT_TRUE(one == "<missing>" || one == "0123456789") << n;
        EXPECT_EQ(two, "<missing>") << n;
    }
    // A fixed seed makes the rounds repeat. Two random bytes within the first 48 are overwritten
    // each round, and results are ignored because only the absence of a crash is checked.
    std::mt19937 rng(3);
    for (int round = 0; round < 60; round++) {
        std::string bad = whole;
        for (int k = 0; k < 2; k++) bad[rng() % 48] = static_cast<char>(rng());
        put("bad.vla", bad);
        read("bad\\one");
        std::vector<kit::KitArchiveEntry> entries;
        kit::list_kit_archive(dir_ + "/bad.vla", &entries, &error);
    }
    // A wrong four-byte tag makes entries read as missing and makes listing fail with an error
    // that names the expected "VKAR".
    put("magic.vla", "VKAX" + whole.substr(4));
    EXPECT_EQ(read("magic\\one"), "<missing>");
    std::vector<kit::KitArchiveEntry> entries;
    EXPECT_FALSE(kit::list_kit_archive(dir_ + "/magic.vla", &entries, &error));
    EXPECT_NE(error.find("VKAR"), std::string::npos) << error;
}

}  // namespace
