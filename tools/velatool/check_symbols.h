// velatool check, manga symbols: the definition script `_object` (or `_manpu`) read with the
// engine's own reader, and the symbols that scripts and sprite names ask for.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "velatool/check_cmd.h"

namespace velatool {

// A symbol named by a script: MANPU / OBJECT, a sprite name "IMAGE@NAME", SYNC M, the MANP tag.
struct SymbolUse {
    std::string file;
    int line = 0;
    std::string name;   // Shift-JIS, upper case
};

// Reports, at FILE:LINE, the definition lines of no known form, GRA / GRA_C / GRA_S pictures that
// picture_exists does not know, CHAINs to symbols that are not defined, and uses of undefined
// symbols. path and text: the definition script's source (empty text: the title has none).
void check_symbol_definitions(const std::string& path, const std::string& text,
                              const std::function<bool(const std::string&)>& picture_exists,
                              const std::vector<SymbolUse>& uses, std::vector<CheckFinding>* out);

}  // namespace velatool
