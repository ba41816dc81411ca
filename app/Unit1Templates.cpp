// Template page.
#include "app/Unit1.h"

// Not built yet: loading a stored template into the editor.
bool TForm1::LoadSubscribesData(const QString&)
{
    return false;
}
