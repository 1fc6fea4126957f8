/*
 * Checks the compiled-script disassembler against images of known layout. ImageBuilder lays out an
 * image by hand: a 16-byte header, the record stream, label offsets, the string pool and label
 * names. sample_script uses it to build a listing that is checked line by line, and the compiler's
 * own output for a varied source is listed as well. Damaged images (a short header, clipped code,
 * short operands, every prefix and random byte changes) must still give a non-empty listing with
 * notes marked '!', while clean images carry no '!'.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/init.h"
#include "platform/kit.h"
#include "script/compile.h"
#include "velatool/script_inspect.h"

namespace {

// Builds a compiled script by hand: code is the record stream, strings is the pool, and labels
// holds name and code-offset pairs.
struct ImageBuilder {
    std::vector<uint8_t> code;
    std::vector<std::string> strings;
    std::vector<std::pair<std::string, uint16_t>> labels;

    // Writes the low 16 bits, little-endian; higher bits are dropped.
    static void put16(std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    }
    // One record: line, length, content.
    void record(uint16_t line, std::vector<uint8_t> content) {
        put16(code, line);
        code.push_back(static_cast<uint8_t>(content.size()));
        code.insert(code.end(), content.begin(), content.end());
    }
    // The body is the records, a zero ending the stream, the label offsets, then each string and
    // each label name with a terminating zero. The header is eight 16-bit fields: body size, code
    // size counting the ending zero, string count, label count, and the 9 that the listing reports
    // as source lines. In sample_script, 48 content bytes plus 27 record-header bytes make 75, so
    // 76 code bytes.
    std::vector<uint8_t> build() const {
        std::vector<uint8_t> body = code;
        body.push_back(0);  // end of the record stream
        for (const auto& l : labels) put16(body, l.second);
        for (const auto& s : strings) body.insert(body.end(), s.begin(), s.end() + 1);
        for (const auto& l : labels) body.insert(body.end(), l.first.begin(), l.first.end() + 1);
        std::vector<uint8_t> out;
        put16(out, static_cast<uint32_t>(body.size()));
        put16(out, 0);
        put16(out, static_cast<uint32_t>(code.size() + 1));
        put16(out, 0);
        put16(out, static_cast<uint32_t>(strings.size()));
        put16(out, static_cast<uint32_t>(labels.size()));
        put16(out, 9);
        put16(out, 0);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

// A small script as the compiler lays it out.
std::vector<uint8_t> sample_script() {
    ImageBuilder b;
    b.strings = {kit::utf8_to_sjis("こんにちは"), "BG01", "NEXT", "START"};
    b.record(0, {1, 0, 0});                                  // text #0
    b.record(1, {4});                                        // page wait
    b.record(2, {16, 130, 1, 0});                            // BG effect 130, "BG01"
    b.record(3, {29, 0, 1, 247, 235, 3, 251, 0xD7, 0x46, 245, 235, 0, 255});  // IF V1 > 3 && Q10 = 0
    b.record(4, {6, 0xD2, 0x28, 245, 0xD2, 0x28, 238, 236, 0xE8, 0x03, 255});  // S800 = S800 + 1000
    b.record(5, {7, 0});                                     // label #0
    b.record(6, {26, 1, 2, 0});                              // CHAIN "NEXT"
    b.record(7, {112, 2, 2, 10, 0, 5, 0, 0xFF, 0xFF});       // FLAGSET2 V first 10: 5, -1
    b.record(8, {31});                                       // RETURN
    // Record offsets run 0, 6, 10, 17, 33, 47, 52, so offset 52, listed as 0034 in hex, is the
    // CHAIN record right after the label.
    b.labels = {{"START", 52}};  // the record after the label
    return b.build();
}

TEST(ScriptInspect, ListsRecordsLabelsAndStrings) {
    std::vector<uint8_t> img = sample_script();
    std::string text = velatool::disassemble_compiled(img.data(), img.size());
    EXPECT_NE(text.find("code 76 bytes, 4 strings, 1 labels, 9 source lines"), std::string::npos) << text;
    EXPECT_NE(text.find("line 1  TEXT \"こんにちは\""), std::string::npos) << text;
    EXPECT_NE(text.find("0006  line 2  PAGE_WAIT"), std::string::npos) << text;
    EXPECT_NE(text.find("line 3  BG effect 130 (300), \"BG01\""), std::string::npos) << text;
    EXPECT_NE(text.find("line 4  IF [V1 > 3 && Q10 = 0]"), std::string::npos) << text;
    EXPECT_NE(text.find("line 5  EXPR [S800 = S800 + 1000]"), std::string::npos) << text;
    EXPECT_NE(text.find("line 6  LABEL #0 \"START\""), std::string::npos) << text;
    EXPECT_NE(text.find("line 7  CHAIN \"NEXT\""), std::string::npos) << text;
    EXPECT_NE(text.find("line 8  FLAGSET2 V, first 10, 5, -1"), std::string::npos) << text;
    EXPECT_NE(text.find("line 9  RETURN"), std::string::npos) << text;
    EXPECT_NE(text.find("end of the record stream"), std::string::npos) << text;
    EXPECT_NE(text.find("#0 \"START\" -> 0034"), std::string::npos) << text;
    // #3 is the pool index of "START" among the strings.
    EXPECT_NE(text.find("#3 \"START\""), std::string::npos) << text;
    // A clean image must give no note marked '!'.
    EXPECT_EQ(text.find("!"), std::string::npos) << text;
}

TEST(ScriptInspect, ListsWhatTheCompilerWrites) {
    // The calls run in this order: reset, then compile_source, then build_compiled_image turns the
    // compiled source into the image listed below.
    vela::reset_all_units();
    const std::string source =
        ":START\n@BG BG01,300\n!V5 = V5 + 1\n@IF V1>3 @GO START\n@SELECT V3\n{\n<Yes\n@SE YES\n}\n"
        "@FLAGSET2 V,10,5,-1,0\n@SPR A,B,3\n@SYNC 100,T,PIC,1,2\n@OBJ_MOV 1,2,3,4,5\n@WATCH ON\n";
    vela::compile_source(reinterpret_cast<const uint8_t*>(source.data()), source.size());
    std::vector<uint8_t> img = vela::build_compiled_image();
    std::string text = velatool::disassemble_compiled(img.data(), img.size());
    EXPECT_EQ(text.find("!"), std::string::npos) << text;
    for (const char* want : {"LABEL #0 \"START\"", "EXPR [V5 = V5 + 1]", "IF [V1 > 3]", "GO \"START\"",
                             "SELECT V3, 1 items, at ", "CHOICE_ITEM \"Yes\", [V0 = V0]",
                             "FLAGSET2 V, first 10, 5, -1, 0", "SPR effect 3, \"A\", \"B\"",
                             "SYNC 100 ms, T, \"PIC\", 1, 2", "OBJ_MOV 1, 2, 3, 4, 5", "WATCH ON",
                             "RETURN\n", "end of the record stream"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

TEST(ScriptInspect, DamagedImagesAreListedWithNotes) {
    std::vector<uint8_t> img = sample_script();
    // Ten bytes cannot hold the 16-byte header.
    EXPECT_NE(velatool::disassemble_compiled(img.data(), 10).find("! not a compiled script"),
              std::string::npos);
    // Cut inside the code: the code is clipped and the cut record is named.
    std::string cut = velatool::disassemble_compiled(img.data(), 16 + 20);
    // With 16 header bytes and 20 of code, the cut falls inside the record at offset 17, which
    // runs to offset 33.
    EXPECT_NE(cut.find("! the code runs past the end of the data"), std::string::npos) << cut;
    EXPECT_NE(cut.find("cut by the end of the code"), std::string::npos) << cut;
    // A record whose operands end early.
    ImageBuilder b;
    // Content too short for BG, an unknown opcode carrying bytes, and an SE index with an empty
    // pool: each gets its own note, and listing goes on.
    b.record(0, {16, 1});
    b.record(1, {200, 1, 2});
    b.record(2, {21, 7, 0});
    std::vector<uint8_t> odd = b.build();
    std::string text = velatool::disassemble_compiled(odd.data(), odd.size());
    EXPECT_NE(text.find("line 1  BG effect 1  ! operands cut"), std::string::npos) << text;
    EXPECT_NE(text.find("line 2  OPCODE 200  ! extra bytes: 01 02"), std::string::npos) << text;
    EXPECT_NE(text.find("line 3  SE #7 (not in the pool)"), std::string::npos) << text;

    // Every prefix and random damage: listed without reading outside the data.
    for (size_t n = 0; n <= img.size(); n++) {
        // Every prefix length from 0 to the full size is tried, so every cut point is covered, and
        // the listing is never empty.
        std::vector<uint8_t> prefix(img.begin(), img.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(velatool::disassemble_compiled(prefix.data(), prefix.size()).empty());
    }
    // Seed 7 makes the 300 rounds of four random byte changes the same on every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> bad = img;
        for (int k = 0; k < 4; k++) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
        EXPECT_FALSE(velatool::disassemble_compiled(bad.data(), bad.size()).empty());
    }
}

TEST(ScriptInspect, MissingFileFails) {
    // A file that cannot be read ends with status 1.
    EXPECT_EQ(run_inspect_compiled("/nonexistent/NONE.CMP"), 1);
}

}  // namespace
