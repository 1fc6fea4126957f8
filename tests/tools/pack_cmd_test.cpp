// velatool pack, inspect and extract: round trips through the engine's lookup.
#include <gtest/gtest.h>

#include "resources/file.h"
#include "resources/resources_test_util.h"
#include "script/script_slots.h"
#include "velatool/pack_cmd.h"

namespace vela::test {
namespace {

namespace fs = std::filesystem;

// Fixture over TitleTest's folder: put writes bytes under it and at turns a relative name into its
// path. Inputs, archives and extraction folders therefore all sit in one temporary title folder.
class PackCmdTest : public TitleTest {
protected:
    // Input files live beside the title folder's files, in "in/".
    std::string input(const std::string& name, const std::vector<uint8_t>& bytes) {
        put("in/" + name, bytes);
        return at("in/" + name).string();
    }
    std::string png(const std::string& name, const std::vector<uint8_t>& bgra, int w, int h) {
        // The in/ folder is made here because the PNG is written directly, not through put.
        fs::create_directories(at("in"));
        std::string path = at("in/" + name).string(), error;
        EXPECT_TRUE(kit::write_png_file(path, bgra.data(), w, h, &error)) << error;
        return path;
    }
    bool pack(velatool::PackFamily family, const std::string& out, const std::vector<std::string>& inputs,
              std::string* errors) {
        return velatool::pack_archive(family, at(out).string(), inputs, errors);
    }
};

// Copies a picture's BGRA pixels, 4 bytes each, for comparison; a handle without a size gives an
// empty vector. The size_t casts keep w * h * 4 from overflowing int.
std::vector<uint8_t> pixels_of(int handle) {
    int w = 0, h = 0;
    if (!kit::pixel_image_size(handle, &w, &h)) return {};
    const uint8_t* p = kit::pixel_image_pixels(handle);
    return std::vector<uint8_t>(p, p + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
}

TEST_F(PackCmdTest, ScriptsPackInspectLoadAndExtract) {
    // Line counts 5, 7 and 2, in pack order, give line bases 0, 5 and 12: TITLE starts after
    // START's 5 lines, and END after 5 + 7 = 12. Names go in with mixed case and extensions, and
    // are listed in upper case without them.
    std::vector<std::string> inputs = {input("_start.CMP", compiled_script({"start"}, 5)),
                                       input("Title.cmp", compiled_script({"title"}, 7)),
                                       input("end.CMP", compiled_script({"end"}, 2))};
    std::string errors;
    ASSERT_TRUE(pack(velatool::PackFamily::Scripts, "vl_scr.vla", inputs, &errors)) << errors;

    bool ok = false;
    std::string listing = velatool::inspect_archive(at("vl_scr.vla").string(), &ok);
    EXPECT_TRUE(ok) << listing;
    EXPECT_NE(listing.find("script archive \"VLN0\", 3 entries"), std::string::npos) << listing;
    // Line bases: the sum of the line counts of the scripts before.
    EXPECT_NE(listing.find("          12  END"), std::string::npos) << listing;
    EXPECT_NE(listing.find("           5  TITLE"), std::string::npos) << listing;

    // Here a false result from open_archives goes with the archives opening. load_compiled_script
    // then finds "title" and "END" whatever their case.
    ASSERT_FALSE(open_archives());
    ASSERT_EQ(load_compiled_script("title", 0), 0);
    EXPECT_EQ(g_slots[0].strings, std::vector<std::string>{"title"});
    // current_read_flag_base takes the entry's line base from the archive: 5 for TITLE, 12 for
    // END.
    EXPECT_EQ(g_file.current_read_flag_base, 5);
    ASSERT_EQ(load_compiled_script("END", 0), 0);
    EXPECT_EQ(g_file.current_read_flag_base, 12);

    // Only the named entry is extracted, under its archive name plus .CMP, byte for byte equal to
    // the packed input; END stays unwritten.
    ASSERT_TRUE(velatool::extract_archive(at("vl_scr.vla").string(), at("out").string(), {"title"}, false, &errors))
        << errors;
    EXPECT_EQ(read_bytes(at("out/TITLE.CMP")), read_bytes(inputs[1]));
    EXPECT_FALSE(fs::exists(at("out/END.CMP")));
    // An unknown name fails the extraction, and the error gives the name in upper case.
    EXPECT_FALSE(velatool::extract_archive(at("vl_scr.vla").string(), at("out").string(), {"nope"}, false, &errors));
    EXPECT_NE(errors.find("no entry named NOPE"), std::string::npos) << errors;
}

TEST_F(PackCmdTest, PicturesPackFromPngAndLoadLosslessly) {
    // Two different sizes, 7x5 and 2x9, with different seeds, so a swapped width and height or a
    // mixed-up entry would show.
    const auto a = pattern_bgra(7, 5, 1), b = pattern_bgra(2, 9, 2);
    std::vector<std::string> inputs = {png("bg01.png", a, 7, 5), png("Chara_b.png", b, 2, 9)};
    std::string errors;
    ASSERT_TRUE(pack(velatool::PackFamily::Pictures, "vl_gra.vla", inputs, &errors)) << errors;
    // An empty script archive is put beside the pictures before open_archives, as in the music
    // test.
    put("vl_scr.vla", engine_archive("VLN0", {}, 12));
    ASSERT_FALSE(open_archives());
    // Names are asked for in a different case from the one packed, and the pixels must equal the
    // BGRA written to the PNG exactly.
    int h = load_picture("BG01");
    EXPECT_EQ(pixels_of(h), a);
    kit::delete_pixel_image(h);
    h = load_picture("chara_B");
    EXPECT_EQ(pixels_of(h), b);
    kit::delete_pixel_image(h);

    // Extracted as PNG, they pack again to the same archive.
    ASSERT_TRUE(velatool::extract_archive(at("vl_gra.vla").string(), at("out").string(), {}, false, &errors)) << errors;
    ASSERT_TRUE(pack(velatool::PackFamily::Pictures, "again.vla",
                     {at("out/BG01.png").string(), at("out/CHARA_B.png").string()}, &errors))
        << errors;
    // Equal bytes show that the PNG round trip keeps every pixel and that the archive does not
    // depend on the input file names' case.
    EXPECT_EQ(read_bytes(at("again.vla")), read_bytes(at("vl_gra.vla")));
}

TEST_F(PackCmdTest, MusicAndKitArchives) {
    // Music entries must start with WADY, and the name's number picks the entry: bgm_3.wady
    // becomes M03, and M12 stays M12.
    std::vector<uint8_t> wady = {'W', 'A', 'D', 'Y', 1, 2, 3};
    std::string errors;
    ASSERT_TRUE(pack(velatool::PackFamily::Music, "vl_bgm.vla", {input("bgm_3.wady", wady), input("M12", wady)},
                     &errors))
        << errors;
    put("vl_scr.vla", engine_archive("VLN0", {}, 12));
    ASSERT_FALSE(open_archives());
    // With this music archive present, the engine takes the streaming path for music.
    EXPECT_TRUE(g_file.music_uses_stream);
    EntryRef ref;
    ASSERT_TRUE(find_entry(ArchiveKind::Music, "M03", &ref));
    std::vector<uint8_t> data;
    ASSERT_TRUE(read_entry(ArchiveKind::Music, ref, &data));
    EXPECT_EQ(data, wady);
    EXPECT_TRUE(find_entry(ArchiveKind::Music, "M12", &ref));

    // A folder of voices: every file below it, named by its path inside the folder.
    input("voices/A01.ogg", {'a'});
    // The kit family packs a folder recursively, with the path inside it as the entry name.
    // kit::read_file finds the entry with the archive name first, backslashes and lower case,
    // while the listing keeps "sub\B01.ogg" and extraction rebuilds x/sub/B01.ogg.
    input("voices/sub/B01.ogg", {'b'});
    ASSERT_TRUE(pack(velatool::PackFamily::Kit, "vl_cv.vla", {at("in/voices").string()}, &errors)) << errors;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kit::read_file("vl_cv\\sub\\b01.ogg", &bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>{'b'});
    bool ok = false;
    std::string listing = velatool::inspect_archive(at("vl_cv.vla").string(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(listing.find("sub\\B01.ogg"), std::string::npos) << listing;
    ASSERT_TRUE(velatool::extract_archive(at("vl_cv.vla").string(), at("x").string(), {}, false, &errors)) << errors;
    EXPECT_EQ(read_bytes(at("x/sub/B01.ogg")), std::vector<uint8_t>{'b'});
}

TEST_F(PackCmdTest, ErrorsNameTheFileAndWriteNothing) {
    struct Case {
        velatool::PackFamily family;
        std::vector<std::string> inputs;
        const char* message;
    };
    std::vector<uint8_t> bad_size = compiled_script({"x"}, 1);
    // A valid compiled script with one byte added must be refused.
    bad_size.push_back(0);
    // Every message names the input it is about. a.CMP and A.cmp collide because names are
    // compared without regard to case.
    const std::vector<Case> cases = {
        {velatool::PackFamily::Scripts, {at("in/none.CMP").string()}, "none.CMP: cannot read"},
        {velatool::PackFamily::Scripts, {input("bad.CMP", bad_size)}, "bad.CMP: the file is"},
        {velatool::PackFamily::Scripts, {input("long.CMP", compiled_script({}, 1, 60001))}, "does not fit"},
        {velatool::PackFamily::Scripts, {input("a.CMP", compiled_script({}, 1)), input("A.cmp", compiled_script({}, 1))},
         "given twice"},
        {velatool::PackFamily::Pictures, {input("p.png", {1, 2, 3, 4, 5})}, "p.png: not a PNG"},
        {velatool::PackFamily::Music, {input("song.wady", {'W', 'A', 'D', 'Y'})}, "music number"},
        {velatool::PackFamily::Music, {input("m01.ogg", {'O', 'g', 'g', 'S'})}, "WADY"},
        {velatool::PackFamily::Kit, {at("in/missing").string()}, "missing: no such file"},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_FALSE(pack(c.family, "out.vla", c.inputs, &errors)) << c.message;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        // No archive and no out.vla.tmp may be left after a failure, so a partly written file
        // never takes the output's place.
        EXPECT_FALSE(fs::exists(at("out.vla")));
        EXPECT_FALSE(fs::exists(at("out.vla.tmp")));
    }

    // The command: usage and family errors are 2, failures 1.
    std::vector<std::string> words = {"paint", "out.vla", "in.png"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    EXPECT_EQ(run_pack_command(static_cast<int>(argv.size()), argv.data()), 2);
    EXPECT_EQ(run_pack_command(2, argv.data()), 2);
    std::string out = at("o.vla").string(), missing = at("in/none.CMP").string();
    std::vector<char*> fail = {const_cast<char*>("scripts"), out.data(), missing.data()};
    EXPECT_EQ(run_pack_command(3, fail.data()), 1);
    EXPECT_EQ(run_inspect_archive(missing), 1);
}

TEST_F(PackCmdTest, InspectAndExtractReportDamage) {
    // FINE is intact, while LOST's data lies past the end of the file.
    put("vl_scr.vla", engine_archive("VLN0", {{"FINE", compiled_script({"f"}, 1), 3}, {"LOST", {1, 2}, 0, 5000}}, 12));
    bool ok = true;
    std::string listing = velatool::inspect_archive(at("vl_scr.vla").string(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(listing.find("LOST  ! data beyond the end of the file"), std::string::npos) << listing;
    std::string errors;
    // Extraction reports LOST and returns false but still writes FINE, so one damaged entry does
    // not stop the others.
    EXPECT_FALSE(velatool::extract_archive(at("vl_scr.vla").string(), at("out").string(), {}, false, &errors));
    EXPECT_NE(errors.find("entry LOST: data beyond the end"), std::string::npos) << errors;
    EXPECT_TRUE(fs::exists(at("out/FINE.CMP")));

    // Names that would leave the output folder are refused.
    put("evil.vla", engine_archive("VLG1", {{"..", {1}}, {"A/B", {2}}}, 8));
    // ".." and "A/B" would reach outside out2 or into a subfolder, and both are refused. out2 must
    // exist and be empty, because fs::is_empty throws for a missing path.
    EXPECT_FALSE(velatool::extract_archive(at("evil.vla").string(), at("out2").string(), {}, true, &errors));
    EXPECT_NE(errors.find("cannot be a file name"), std::string::npos) << errors;
    EXPECT_TRUE(fs::is_empty(at("out2")));

    // An unfamiliar tag in a file named vl_gra is still listed as a picture archive. A vl_scr file
    // with tag VLX0 makes inspect report failure and say the archive is ignored.
    put("vl_gra.vla", engine_archive("VLX1", {}, 8));
    EXPECT_NE(velatool::inspect_archive(at("vl_gra.vla").string(), &ok).find("picture archive \"VLX1\""),
              std::string::npos);
    put("vl_scr.vla", engine_archive("VLX0", {}, 12));
    listing = velatool::inspect_archive(at("vl_scr.vla").string(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(listing.find("is ignored"), std::string::npos) << listing;
}

}  // namespace
}  // namespace vela::test
