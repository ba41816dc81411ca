#pragma once

#include <QString>
#include <QStringList>

namespace templates {

// A list (recipients, report entries) as one value of the settings file: every item followed by
// CR LF, converted to the ANSI code page, each byte as two upper-case hex digits.
QString encodeList(const QStringList& items);

// The reverse. Decoding stops at the first pair that is not two hex digits (either letter case);
// CR LF, a lone CR or a lone LF ends an item, and a trailing line break adds no empty item.
QStringList decodeList(QStringView value);

} // namespace templates
