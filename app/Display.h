#pragma once

namespace app {

// Where a window could be shown. A scheduled run after logout has no display at all; Windows always
// has its desktop. One backend per platform.
enum class Display { Desktop, X11, Wayland, None };

// Looks whether a display server answers where DISPLAY or WAYLAND_DISPLAY point (X first).
Display findDisplay();

// Called before Qt starts on its offscreen platform: what that platform needs to draw text here.
void prepareOffscreen();

} // namespace app
