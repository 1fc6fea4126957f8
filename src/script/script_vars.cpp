#include "script/script_vars.h"

namespace vela {

ScriptVariables g_vars;

void reset_script_variables() { g_vars = ScriptVariables{}; }

}  // namespace vela
