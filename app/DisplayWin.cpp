#include "app/Display.h"

namespace app {

Display findDisplay()
{
    return Display::Desktop;
}

} // namespace app
