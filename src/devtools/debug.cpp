#include "devtools/debug.h"

namespace vela {

void write_debug_logs() {}

}  // namespace vela
