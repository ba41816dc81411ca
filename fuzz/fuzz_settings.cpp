// Arbitrary bytes as the settings file, which any editor or another program may write: read the way
// the program starts (the settings, the template list, the templates it names), and the document
// itself checked for two properties a reader and a writer must share. A crash, a sanitizer report
// or a broken property (trap) is a finding.
#include <cstddef>
#include <cstdint>

#include <QFile>
#include <QTemporaryDir>

#include "settings/IniDocument.h"
#include "settings/IniFile.h"
#include "settings/NameValueList.h"
#include "settings/SettingsStore.h"
#include "templates/TemplateStore.h"

namespace {

const QString& settingsPath()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("TelvarixReportSend.ini"));
    return path;
}

void writeFile(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes.data(), bytes.size()) != bytes.size())
        __builtin_trap(); // the fuzzer's own scratch folder failed, not the reader
}

bool withoutLineBreaks(const QString& value)
{
    return !value.contains(u'\r') && !value.contains(u'\n') && !value.contains(QChar(0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString& path = settingsPath();
    writeFile(path, bytes);

    settings::SettingsStore store(path);
    const settings::SettingsData loaded = store.load();
    const settings::IniFile file(path);
    // The window loads one template at a time; a handful is enough to reach every list and code.
    for (qsizetype i = 0; i < std::min<qsizetype>(loaded.subscribes.size(), 4); ++i)
        templates::loadTemplate(file, settings::entryName(loaded.subscribes.at(i)));

    const settings::IniDocument doc = settings::IniDocument::fromBytes(bytes);

    // A value written protected reads back as it was, whatever the file held before.
    if (!doc.lines().isEmpty()) {
        const QString value = doc.lines().back();
        if (withoutLineBreaks(value)) {
            settings::IniDocument changed = doc;
            changed.writeString(QStringLiteral("Fuzz"), QStringLiteral("Key"), settings::protectValue(value));
            if (changed.readString(QStringLiteral("Fuzz"), QStringLiteral("Key"), QString(), -1) != value)
                __builtin_trap();
        }
    }

    // Once written by the program, the file reads back line for line. (A first line that begins
    // with the code page's spelling of a UTF-8 byte-order mark is read as such a mark; left out.)
    const QByteArray written = settings::IniDocument::fromBytes(doc.toBytes()).toBytes();
    if (!written.startsWith("\xEF\xBB\xBF") && settings::IniDocument::fromBytes(written).toBytes() != written)
        __builtin_trap();
    return 0;
}
