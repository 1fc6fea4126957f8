// The window's size as the display server has it. Kept apart from the SDL backend: SDL's
// window-system header brings Xlib's, whose macros (None, Status, Bool...) clash with the kit's
// own names.
#include <SDL.h>
#include <SDL_syswm.h>

namespace kit::detail {

// Declared in kit_internal.h (not included here: it brings the kit's names beside Xlib's).
bool real_window_size(void* sdl_window, int* width, int* height) {
    auto* window = static_cast<SDL_Window*>(sdl_window);
    if (window == nullptr) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        XWindowAttributes at{};
        if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &at) == 0)
            return false;
        if (at.width <= 0 || at.height <= 0) return false;
        *width = at.width;
        *height = at.height;
        return true;
    }
#endif
    return false;
}

}  // namespace kit::detail
