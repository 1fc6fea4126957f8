// Small builders for the archive, lookup and velatool pack tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/init.h"
#include "platform/kit.h"
#include "resources/file.h"
#include "support/engine_fixture.h"
#include "support/run_tools.h"

namespace vela::test {

inline void put_le(std::vector<uint8_t>* v, size_t at, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; i++) (*v)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

// A compiled script image: a code stream of code_length bytes (record-free, all 0), the strings
// in the pool, no labels, and the source line count.
inline std::vector<uint8_t> compiled_script(const std::vector<std::string>& strings, uint16_t lines,
                                            uint32_t code_length = 1) {
    std::vector<uint8_t> v(16 + code_length, 0);
    for (const std::string& s : strings) {
        v.insert(v.end(), s.begin(), s.end());
        v.push_back(0);
    }
    put_le(&v, 0, static_cast<uint32_t>(v.size() - 16), 4);
    put_le(&v, 4, code_length, 4);
    put_le(&v, 8, static_cast<uint32_t>(strings.size()), 2);
    put_le(&v, 12, lines, 2);
    return v;
}

struct EntrySpec {
    std::string name;
    std::vector<uint8_t> data;
    int32_t base = 0;                 // scripts only
    int64_t offset_override = -1;     // a data offset to store instead of the real one
};

// An engine-format archive: header magic, entry table (fields: 12 for scripts, 8 otherwise),
// then the data of every entry.
inline std::vector<uint8_t> engine_archive(const char* magic, const std::vector<EntrySpec>& entries,
                                           size_t fields) {
    size_t longest = 0;
    for (const EntrySpec& e : entries) longest = std::max(longest, e.name.size());
    const size_t entry_size = longest + 1 + fields;
    std::vector<uint8_t> v(16 + entry_size * entries.size(), 0);
    std::memcpy(v.data(), magic, 4);
    put_le(&v, 4, static_cast<uint32_t>(entry_size), 2);
    put_le(&v, 6, static_cast<uint32_t>(entries.size()), 2);
    for (size_t i = 0; i < entries.size(); i++) {
        const EntrySpec& e = entries[i];
        const size_t row = 16 + i * entry_size;
        std::memcpy(v.data() + row, e.name.data(), e.name.size());
        if (fields == 12) put_le(&v, row + entry_size - 12, static_cast<uint32_t>(e.base), 4);
        put_le(&v, row + entry_size - 8, static_cast<uint32_t>(e.data.size()), 4);
        const uint32_t offset = e.offset_override >= 0 ? static_cast<uint32_t>(e.offset_override)
                                                       : static_cast<uint32_t>(v.size());
        put_le(&v, row + entry_size - 4, offset, 4);
        v.insert(v.end(), e.data.begin(), e.data.end());
    }
    return v;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A w x h picture of B,G,R,A pixels with a pattern derived from seed.
inline std::vector<uint8_t> pattern_bgra(int w, int h, int seed) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed) * 31) ^ (i >> 5));
    return px;
}

// An engine on the headless kit with a fresh, empty title folder.
class TitleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        folder_ = make_temp_folder("res");
        ASSERT_FALSE(folder_.empty());
        kit::set_title_folder(folder_);
    }
    void TearDown() override {
        reset_file_state();
        kit::set_title_folder(".");
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        EngineTest::TearDown();
    }
    std::filesystem::path at(const std::string& name) const { return std::filesystem::path(folder_) / name; }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) const { write_bytes(at(name), bytes); }

    std::string folder_;
};

}  // namespace vela::test
