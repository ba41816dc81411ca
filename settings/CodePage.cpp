#include "settings/CodePage.h"

#include <array>
#include <memory>
#include <stdexcept>

#include <QStringDecoder>
#include <QStringEncoder>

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
        QStringDecoder decoder(name.toLatin1().constData(), QStringConverter::Flag::Stateless);
        m_toUnicode.fill(u'?');
        m_fromUnicode = std::make_unique<std::array<char, 0x10000>>();
        m_fromUnicode->fill('?');
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString s = decoder.decode(QByteArrayView(&byte, 1));
            if (s.size() == 1 && s.at(0) != QChar::ReplacementCharacter) {
                m_toUnicode[b] = s.at(0).unicode();
                (*m_fromUnicode)[s.at(0).unicode()] = byte;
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
    const QByteArray latin = name.toLatin1();
    QStringEncoder encoder(latin.constData(), QStringConverter::Flag::Stateless);
    if (name.isEmpty() || !encoder.isValid() || !QStringDecoder(latin.constData()).isValid())
        return QStringLiteral("Неизвестная кодовая страница \"%1\" (%2); нужна однобайтовая, например windows-1251")
            .arg(name, source);
    // One byte per character: letters of several scripts, each encoded alone, never take more.
    for (const char16_t c : u"AzЖжЁё€中é") {
        if (c == 0)
            break;
        const QChar ch(c);
        if (QByteArray(encoder.encode(QStringView(&ch, 1))).size() > 1)
            return QStringLiteral("Кодовая страница \"%1\" (%2) многобайтовая; нужна однобайтовая, например windows-1251")
                .arg(name, source);
    }
    return QString();
}

QString codePageProblem()
{
    static const QString problem = codePageProblem(ansiCodePageName(), fromEnvironment() ? QStringLiteral("TELVARIX_CODEPAGE")
                                                                                         : QStringLiteral("системная"));
    return problem;
}

QString ansiCodePageName()
{
    static const QString name = [] {
        const QString env = qEnvironmentVariable("TELVARIX_CODEPAGE").trimmed();
        return env.isEmpty() ? platformCodePageName() : env;
    }();
    return name;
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
