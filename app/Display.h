#pragma once

namespace app {

// Where a window could be shown. A scheduled run after logout has no display at all; Windows always
// has its desktop. One backend per platform.
enum class Display { Desktop, X11, Wayland, None };

// Looks whether a display server answers where DISPLAY or WAYLAND_DISPLAY point (X first).
Display findDisplay();

} // namespace app
