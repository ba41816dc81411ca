// Settings side: reading and writing the settings file.
#include "app/Unit1.h"

namespace {

qsizetype indexOfName(const QStringList& list, const QString& name)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString& entry = list.at(i);
        const qsizetype eq = entry.indexOf(u'=');
        if (QStringView(entry).first(eq < 0 ? entry.size() : eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

// Not built yet: the settings file. Until then every field keeps its start value.
void TForm1::loadset()
{
    SubscribesList.clear();
}

void TForm1::saveset() {}

void TForm1::subscribeAdded(const QString& name, const QString& id)
{
    const QString entry = name + u'=' + id;
    const qsizetype i = indexOfName(SubscribesList, name);
    if (i < 0)
        SubscribesList.append(entry);
    else
        SubscribesList[i] = entry;
}

void TForm1::subscribeRemoved(const QString& name)
{
    for (qsizetype i = indexOfName(SubscribesList, name); i >= 0; i = indexOfName(SubscribesList, name))
        SubscribesList.removeAt(i);
}
