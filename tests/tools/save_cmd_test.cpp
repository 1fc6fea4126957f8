// velatool save inspect: a slot and the common data as JSON, and damaged files reported with
// their offset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "screens/save.h"
#include "velatool/save_cmd.h"

namespace vela::test {
namespace {

TEST(SaveInspect, SlotAndCommonDataAsJsonAndDamageWithItsOffset) {
    auto slot = std::make_unique<SlotImage>();
    slot->thumb_width = 8;
    slot->thumb_height = 6;
    slot->strings.header = "2026/12/14 04:00:00\n" + kit::utf8_to_sjis("駅にて");
    slot->strings.sprites[1] = "HARU";
    slot->backlog.push_back({"", "ROOM", "YUKI,V01", "line"});
    slot->V[3] = -7;
    // S[802] appears in the JSON as "pc".
    slot->S[802] = 120;
    const std::vector<uint8_t> bytes = encode_slot(*slot);

    std::string error;
    int w = 0, h = 0;
    std::vector<uint8_t> thumb;
    // The thumbnail comes back as 8 x 6 pixels of 4 bytes, 192 bytes in all. Only the non-zero V
    // entry appears in the JSON's V map.
    std::string json = velatool::inspect_save_bytes("save07.sav", bytes, 0, 0, &error, &thumb, &w, &h);
    EXPECT_EQ(error, "");
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(thumb.size(), 8u * 6u * 4u);
    for (const char* part : {"\"kind\": \"slot\"", "\"header\": \"2026/12/14 04:00:00\\u000a駅にて\"",
                             "\"sprites\": [\"\", \"HARU\"", "\"speaker\": \"YUKI,V01\"",
                             "\"backlog_count\": 1", "\"pc\": 120", "\"V\": {\"3\": -7}"})
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;

    // Three bytes short: the error names an offset equal to the cut length, where reading ran out.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
    json = velatool::inspect_save_bytes("save07.sav", cut, 8, 6, &error);
    EXPECT_NE(error.find("offset " + std::to_string(cut.size())), std::string::npos) << error;

    CommonImage common;
    common.G[58] = 100;
    std::vector<uint8_t> data = encode_common_data(common);
    json = velatool::inspect_save_bytes("save00.sav", data, 0, 0, &error);
    EXPECT_EQ(error, "");
    EXPECT_NE(json.find("\"G\": {\"58\": 100}"), std::string::npos) << json;
    // One flipped bit in byte 10 is caught by the CRC. The offset given is not that of the flipped
    // byte, and "ok" turns false.
    data[10] ^= 1;
    json = velatool::inspect_save_bytes("save00.sav", data, 0, 0, &error);
    EXPECT_NE(error.find("bad CRC at offset 68625"), std::string::npos) << error;
    EXPECT_NE(json.find("\"ok\": false"), std::string::npos);
}

}  // namespace
}  // namespace vela::test
