#include "settings/CodePage.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace settings {
namespace {

// Single-byte code pages are turned into two lookup tables once; Qt's own encoder would write 0x1A
// for a missing character, and the per-call converter set-up is slow for many short values.
class SingleByteTable
{
public:
    explicit SingleByteTable(const QString& name)
    {
        if (const QString problem = codePageProblem(); !problem.isEmpty())
            throw std::runtime_error(problem.toStdString());
        const CodePageTable bytes = platformCodePageTable(name);
        m_toUnicode.fill(u'?');
        m_fromUnicode = std::make_unique<std::array<char, 0x10000>>();
        m_fromUnicode->fill('?');
        for (int b = 0; b < 256; ++b) {
            const char16_t c = bytes.chars[size_t(b)];
            if (c != 0 || b == 0) {
                m_toUnicode[size_t(b)] = c;
                (*m_fromUnicode)[c] = static_cast<char>(b);
            }
        }
    }

    QByteArray encode(QStringView text) const
    {
        QByteArray out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out.append('?'); // no single-byte code page holds characters beyond the BMP
                ++i;
                continue;
            }
            out.append((*m_fromUnicode)[c.unicode()]);
        }
        return out;
    }

    QString decode(QByteArrayView bytes) const
    {
        QString out(bytes.size(), Qt::Uninitialized);
        QChar* dst = out.data();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            dst[i] = QChar(m_toUnicode[static_cast<unsigned char>(bytes[i])]);
        return out;
    }

private:
    std::array<char16_t, 256> m_toUnicode{};
    std::unique_ptr<std::array<char, 0x10000>> m_fromUnicode;
};

const SingleByteTable& table()
{
    static const SingleByteTable t(ansiCodePageName());
    return t;
}

bool fromEnvironment()
{
    return !qEnvironmentVariable("TELVARIX_CODEPAGE").trimmed().isEmpty();
}

} // namespace

QString codePageProblem(const QString& name, const QString& source)
{
    switch (platformCodePageTable(name).kind) {
    case CodePageTable::Unknown:
        return QStringLiteral("Неизвестная кодовая страница \"%1\" (%2); нужна однобайтовая, например windows-1251")
            .arg(name, source);
    case CodePageTable::MultiByte:
        return QStringLiteral("Кодовая страница \"%1\" (%2) многобайтовая; нужна однобайтовая, например windows-1251")
            .arg(name, source);
    case CodePageTable::SingleByte:
        break;
    }
    return QString();
}

QString codePageProblem()
{
    static const QString problem = codePageProblem(ansiCodePageName(), fromEnvironment() ? QStringLiteral("TELVARIX_CODEPAGE")
                                                                                         : QStringLiteral("системная"));
    return problem;
}

namespace {

constexpr QStringView Fallback = u"windows-1251";

// The system's code page, unless it cannot hold the Russian the files are written in: a Western
// system's 1252, or UTF-8 as the system code page. The files are then in windows-1251, as on a
// Russian system, so they read the same wherever they were written.
struct SystemCodePage
{
    QString name;
    QString warning;
};

const SystemCodePage& systemCodePage()
{
    static const SystemCodePage page = [] {
        SystemCodePage p{platformCodePageName(), QString()};
        const CodePageTable table = platformCodePageTable(p.name);
        bool cyrillic = table.kind == CodePageTable::SingleByte;
        for (const char16_t c : u"ЖжЁё") {
            if (c != 0 && cyrillic)
                cyrillic = std::find(table.chars.begin(), table.chars.end(), c) != table.chars.end();
        }
        if (!cyrillic && p.name != Fallback) {
            p.warning = QStringLiteral("Системная кодовая страница \"%1\" не подходит для русского текста; "
                                       "файлы записываются в windows-1251")
                            .arg(p.name);
            p.name = Fallback.toString();
        }
        return p;
    }();
    return page;
}

} // namespace

QString ansiCodePageName()
{
    static const QString name = [] {
        const QString env = qEnvironmentVariable("TELVARIX_CODEPAGE").trimmed();
        return env.isEmpty() ? systemCodePage().name : env;
    }();
    return name;
}

QString codePageWarning()
{
    return fromEnvironment() ? QString() : systemCodePage().warning;
}

QByteArray toAnsi(QStringView text)
{
    return table().encode(text);
}

QString fromAnsi(QByteArrayView bytes)
{
    return table().decode(bytes);
}

} // namespace settings
