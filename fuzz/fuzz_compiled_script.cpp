// libFuzzer target: a compiled script image of any bytes loaded into a slot, listed by the
// disassembler, its expressions evaluated, both inside the records that carry them and from the
// raw bytes, and the look-ahead's walk started at every record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/look_ahead.h"
#include "script/script_slots.h"
#include "script/script_vars.h"
#include "velatool/script_inspect.h"

namespace {

// Record types and command opcodes whose payload holds an expression, and where it starts.
size_t expression_start(uint8_t type) {
    switch (type) {
    case 6: case 29: case 41: return 1;   // expression record, IF, LOOP
    case 10: return 3;                    // choice item: str, then the expression
    default: return 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vela::ScriptSlot slot;
    std::string error;
    if (vela::fill_slot_from_image(slot, data, size, &error)) {
        const std::vector<uint8_t>& code = slot.code;
        size_t off = 0;
        while (code.size() - off >= 3) {
            size_t n = code[off + 2];
            size_t end = off + 3 + n;
            if (end > code.size()) end = code.size();
            if (end > off + 3) {
                size_t start = expression_start(code[off + 3]);
                if (start != 0) {
                    size_t pos = off + 3 + start;
                    vela::evaluate_expression(code.data(), end, &pos, vela::ExprMode::Condition);
                    pos = off + 3 + start;
                    vela::evaluate_expression(slot, &pos, vela::ExprMode::Statement);
                }
                if (code[off + 3] == 112 && end > off + 4)
                    vela::flagset2_from_payload(code.data() + off + 4, end - off - 4);
            }
            vela::pictures_ahead(slot, static_cast<uint32_t>(off));
            off = end;
        }
    }
    velatool::disassemble_compiled(data, size);

    size_t pos = 0;
    vela::evaluate_expression(data, size, &pos, vela::ExprMode::Condition);
    pos = 0;
    vela::evaluate_expression(data, size, &pos, vela::ExprMode::Statement);
    vela::expression_length(data, size, 0);
    return 0;
}
