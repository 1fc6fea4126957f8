// libFuzzer target: an archive file of any bytes. The engine-format table is read as each of the
// three families, every entry it indexes is taken from the bytes and, for scripts, loaded into a
// script slot; the same bytes are also read as a kit archive container.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "resources/file.h"
#include "script/script_slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (vela::ArchiveKind kind :
         {vela::ArchiveKind::Scripts, vela::ArchiveKind::Pictures, vela::ArchiveKind::Music}) {
        vela::Archive archive;
        vela::parse_archive_table(kind, data, size, size, &archive);
        for (const auto& [name, row] : archive.index) {
            if (row >= archive.names.size()) __builtin_trap();
            const uint64_t offset = archive.data_offset[row], length = archive.data_size[row];
            if (offset + length > size) __builtin_trap();   // indexed data lies inside the file
            if (kind == vela::ArchiveKind::Scripts) {
                std::string error;
                vela::fill_slot_from_image(vela::g_slots[1], data + offset, length, &error);
            }
        }
    }
    std::vector<kit::KitArchiveEntry> entries;
    std::string error;
    if (kit::parse_kit_archive(data, size, size, &entries, &error)) {
        for (const kit::KitArchiveEntry& e : entries)
            if (e.inside && e.offset + e.size > size) __builtin_trap();
    }
    return 0;
}
