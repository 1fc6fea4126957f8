// Keyboard codes of the kit: SDL scancodes (physical key positions) to the DirectInput key codes
// that the engine uses, and back; key names for the headless input script.
#pragma once

namespace kit::detail {

// DirectInput key code (1-255) of an SDL scancode; 0 for a key the kit does not know.
int dik_from_scancode(int sdl_scancode);
// SDL scancode of a DirectInput key code; 0 (SDL_SCANCODE_UNKNOWN) when no key has that code.
int scancode_from_dik(int dik_code);

}  // namespace kit::detail
