// Settings side: reading and writing the settings file.
#include "app/Unit1.h"

// Not built yet: the settings file. Until then every field keeps its start value.
void TForm1::loadset()
{
    SubscribesList.clear();
}

void TForm1::saveset() {}
