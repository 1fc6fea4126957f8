// libFuzzer target: the script compiler on any source bytes, then the loader of compiled scripts
// on what it wrote. The first byte picks the text wait mode and the name line style; the rest is
// the source. Every compile must give a whole record stream that loads into a slot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/global.h"
#include "script/compile.h"
#include "script/script_slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string defs = "global macros\n#NAME \x83\x86\x83\x4c\n#W @WAIT\n#E !V1=V1+1\n";
    vela::reset_compile_state();
    vela::g_def.text_wait_mode = data[0] % 3;
    vela::g_def.name_line_style = (data[0] / 3) % 3;
    vela::load_global_macros(reinterpret_cast<const uint8_t*>(defs.data()), defs.size());
    vela::compile_source(data + 1, size - 1);

    const std::vector<uint8_t>& code = vela::g_compile.code;
    if (code.empty() || code.size() > vela::kCompileCodeCapacity || code.back() != 0) std::abort();
    size_t p = 0;
    while (p + 3 <= code.size() - 1) p += 3 + code[p + 2];
    if (p != code.size() - 1) std::abort();

    std::vector<uint8_t> image = vela::build_compiled_image();
    vela::ScriptSlot slot;
    std::string error;
    if (!vela::fill_slot_from_image(slot, image.data(), image.size(), &error)) std::abort();
    if (slot.strings.size() != vela::g_compile.strings.size()) std::abort();
    if (slot.label_names.size() != vela::g_compile.label_names.size()) std::abort();
    return 0;
}
