// Development logs.
#pragma once

namespace vela {

// Writes the error and script-load logs when they are switched on.
void write_debug_logs();

}  // namespace vela
