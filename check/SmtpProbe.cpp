#include "check/SmtpProbe.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include "mail/SmtpSender.h"

namespace check {
namespace {

const QString ServerWhat = QStringLiteral("SMTP-сервер");
const QString TlsWhat = QStringLiteral("SMTP: шифрование");
const QString AuthWhat = QStringLiteral("SMTP: вход");
const QString SizeWhat = QStringLiteral("SMTP: размер письма");
const QString SenderWhat = QStringLiteral("SMTP: отправитель");

// The longest reply line held, as libcurl holds no more of one: a server that never ends its line
// cannot fill the memory. RFC 5321 allows 512 bytes.
constexpr qint64 MaxReplyLine = 16 * 1024;

CheckResult make(State state, const QString& what, const QString& finding, const QString& advice = {})
{
    return {state, what, finding, advice};
}

struct Reply
{
    int code = 0; // 0: no reply (connection lost, time-out, cancel)
    QStringList lines;
    QString text() const { return lines.join(u' '); }
};

class Dialogue
{
public:
    explicit Dialogue(const SmtpProbeInput& input)
        : m_input(input)
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        if (!input.settings.caCertFile.isEmpty())
            conf.addCaCertificates(QSslCertificate::fromPath(input.settings.caCertFile, QSsl::Pem));
        m_socket.setSslConfiguration(conf);
        m_socket.setReadBufferSize(MaxReplyLine);
        QObject::connect(&m_socket, &QSslSocket::sslErrors, &m_socket, [this](const QList<QSslError>& errors) {
            for (const QSslError& e : errors) {
                sslErrors << e.errorString();
                expired = expired || e.error() == QSslError::CertificateExpired;
            }
        });
    }

    bool cancelled() const { return m_input.cancelled && m_input.cancelled(); }

    bool connect(bool implicitTls)
    {
        if (implicitTls)
            m_socket.connectToHostEncrypted(m_input.settings.host, quint16(m_input.settings.port));
        else
            m_socket.connectToHost(m_input.settings.host, quint16(m_input.settings.port));
        return wait([this] { return m_socket.waitForConnected(100); });
    }

    bool encrypt()
    {
        if (m_socket.mode() == QSslSocket::UnencryptedMode)
            m_socket.startClientEncryption();
        return wait([this] { return m_socket.isEncrypted() || m_socket.waitForEncrypted(100); });
    }

    Reply read()
    {
        Reply reply;
        QDeadlineTimer deadline(m_input.timeoutMs);
        while (!deadline.hasExpired() && !cancelled()) {
            if (!m_socket.canReadLine() && m_socket.bytesAvailable() >= MaxReplyLine) {
                m_socket.abort();
                reply.lines << QStringLiteral("строка ответа длиннее %1 байт").arg(MaxReplyLine);
                return reply;
            }
            while (m_socket.canReadLine()) {
                const QString line = QString::fromUtf8(m_socket.readLine()).trimmed();
                reply.lines << line;
                // "250-..." continues, "250 ..." (or a bare code) ends the reply.
                if (line.size() < 4 || line.at(3) != u'-') {
                    reply.code = line.left(3).toInt();
                    return reply;
                }
            }
            if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0)
                break;
            m_socket.waitForReadyRead(100);
        }
        return reply;
    }

    Reply command(const QByteArray& line)
    {
        m_socket.write(line + "\r\n");
        m_socket.flush();
        return read();
    }

    QString socketError() const { return m_socket.errorString(); }
    void close()
    {
        m_socket.disconnectFromHost();
        if (m_socket.state() != QAbstractSocket::UnconnectedState)
            m_socket.waitForDisconnected(1000);
    }

    QStringList sslErrors;
    bool expired = false;

private:
    template <typename F> bool wait(F&& step)
    {
        QDeadlineTimer deadline(m_input.timeoutMs);
        while (!deadline.hasExpired() && !cancelled()) {
            if (step())
                return true;
            if (m_socket.state() == QAbstractSocket::UnconnectedState)
                return false;
        }
        return false;
    }

    const SmtpProbeInput& m_input;
    QSslSocket m_socket;
};

bool offers(const QStringList& ehlo, QStringView keyword)
{
    for (qsizetype i = 1; i < ehlo.size(); ++i) {
        const QString word = ehlo.at(i).mid(4).section(u' ', 0, 0);
        if (word.compare(keyword, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList authMechanisms(const QStringList& ehlo)
{
    for (qsizetype i = 1; i < ehlo.size(); ++i) {
        const QStringList words = ehlo.at(i).mid(4).split(u' ', Qt::SkipEmptyParts);
        if (!words.isEmpty() && words.first().compare(u"AUTH", Qt::CaseInsensitive) == 0)
            return words.mid(1);
    }
    return {};
}

QString senderAddress(const QString& login)
{
    const QString text = login.trimmed();
    const qsizetype open = text.lastIndexOf(u'<');
    const qsizetype close = text.lastIndexOf(u'>');
    return open >= 0 && close > open ? text.mid(open + 1, close - open - 1).trimmed() : text;
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" МБ");
}

} // namespace

std::optional<qint64> announcedSmtpSize(const QStringList& ehloLines)
{
    const qint64 size = mail::announcedSize(ehloLines.join(u'\n').toUtf8());
    return size > 0 ? std::optional<qint64>(size) : std::nullopt;
}

QString smtpAdvice(const QString& reply)
{
    const QString r = reply.trimmed();
    if (r.startsWith(u"535") || r.contains(u"5.7.8"))
        return QStringLiteral("Сервер отклонил логин или пароль SMTP: проверьте их в настройках.");
    if (r.contains(u"5.7.57") || r.contains(u"5.7.3") || (r.startsWith(u"530") && r.contains(u"auth", Qt::CaseInsensitive)))
        return QStringLiteral("Этому отправителю нужна авторизация или TLS: снимите «Без авторизации» и включите SSL.");
    if (r.startsWith(u"530"))
        return QStringLiteral("Сервер требует STARTTLS: включите SSL и укажите порт 587.");
    if (r.startsWith(u"550") && r.contains(u"5.1.1"))
        return QStringLiteral("Такого почтового ящика нет: исправьте адрес или удалите его из шаблона.");
    if (r.startsWith(u"552"))
        return QStringLiteral(
            "Письмо слишком велико для сервера: уменьшите число отчетов в письме или выберите компактный формат.");
    if (r.startsWith(u"554") && r.contains(u"5.7.1"))
        return QStringLiteral("Сервер не пересылает почту от этого отправителя: разрешите ему relay на сервере.");
    return {};
}

QList<CheckResult> probeSmtp(const SmtpProbeInput& input)
{
    QList<CheckResult> out;
    const mail::SmtpSettings& s = input.settings;
    const mail::TlsMode mode = mail::tlsModeFor(s);
    const QString where = QStringLiteral("%1:%2").arg(s.host).arg(s.port);
    Dialogue d(input);

    const auto tlsFailure = [&](const QString& reason) {
        QString advice;
        if (d.expired)
            advice = QStringLiteral("Срок сертификата почтового сервера истек: замените сертификат.");
        else if (!d.sslErrors.isEmpty())
            advice = QStringLiteral("Укажите файл центра сертификации почтового сервера в настройке CACertFile.");
        else if (reason.contains(u"wrong version number", Qt::CaseInsensitive) && s.port != 465)
            advice = QStringLiteral("Сервер ждет STARTTLS, а программа включает его только на порту 587: укажите порт 587.");
        const QString why = d.sslErrors.isEmpty() ? reason : d.sslErrors.join(QStringLiteral("; "));
        out << make(State::Error, TlsWhat, QStringLiteral("TLS не установлен: ") + why, advice);
    };

    if (!d.connect(mode == mail::TlsMode::Implicit)) {
        if (d.cancelled())
            return out;
        out << make(State::Error, ServerWhat, QStringLiteral("%1 недоступен: %2").arg(where, d.socketError()),
                    QStringLiteral("Проверьте адрес и порт SMTP-сервера."));
        return out;
    }
    if (mode == mail::TlsMode::Implicit && !d.encrypt()) {
        out << make(State::Ok, ServerWhat, QStringLiteral("%1 доступен").arg(where));
        tlsFailure(d.socketError());
        return out;
    }
    const Reply greeting = d.read();
    if (greeting.code != 220) {
        if (d.cancelled())
            return out;
        if (mode == mail::TlsMode::Implicit || greeting.code != 0 || !greeting.lines.isEmpty())
            out << make(State::Error, ServerWhat,
                        QStringLiteral("%1 не приветствует: %2")
                            .arg(where, greeting.code || !greeting.lines.isEmpty() ? greeting.text() : d.socketError()));
        else
            out << make(State::Error, ServerWhat, QStringLiteral("%1 молчит").arg(where),
                        QStringLiteral("Если сервер ждет TLS с первого байта, включите SSL."));
        return out;
    }
    out << make(State::Ok, ServerWhat, QStringLiteral("%1 доступен: %2").arg(where, greeting.text()));

    const QByteArray helloName = QHostInfo::localHostName().toUtf8();
    Reply ehlo = d.command("EHLO " + (helloName.isEmpty() ? QByteArray("localhost") : helloName));
    if (ehlo.code != 250) {
        out << make(State::Error, ServerWhat, QStringLiteral("EHLO отклонен: ") + ehlo.text(), smtpAdvice(ehlo.text()));
        d.close();
        return out;
    }

    switch (mode) {
    case mail::TlsMode::None:
        if (offers(ehlo.lines, u"STARTTLS"))
            out << make(State::Warning, TlsWhat, QStringLiteral("выключено, хотя сервер предлагает STARTTLS"),
                        QStringLiteral("Включите SSL и укажите порт 587, чтобы пароль и письма шли зашифрованными."));
        else
            out << make(State::Ok, TlsWhat, QStringLiteral("выключено"));
        break;
    case mail::TlsMode::StartTls: {
        if (!offers(ehlo.lines, u"STARTTLS")) {
            out << make(State::Error, TlsWhat, QStringLiteral("сервер не предлагает STARTTLS"),
                        QStringLiteral("Выключите SSL или укажите порт с шифрованием сервера."));
            d.close();
            return out;
        }
        const Reply ready = d.command("STARTTLS");
        if (ready.code != 220) {
            out << make(State::Error, TlsWhat, QStringLiteral("STARTTLS отклонен: ") + ready.text(), smtpAdvice(ready.text()));
            d.close();
            return out;
        }
        if (!d.encrypt()) {
            tlsFailure(d.socketError());
            return out;
        }
        ehlo = d.command("EHLO " + (helloName.isEmpty() ? QByteArray("localhost") : helloName));
        if (ehlo.code != 250) {
            out << make(State::Error, ServerWhat, QStringLiteral("EHLO после STARTTLS отклонен: ") + ehlo.text());
            d.close();
            return out;
        }
        out << make(State::Ok, TlsWhat, QStringLiteral("STARTTLS, сертификат доверенный"));
        break;
    }
    case mail::TlsMode::Implicit:
        out << make(State::Ok, TlsWhat, QStringLiteral("TLS с первого байта, сертификат доверенный"));
        break;
    }

    const QStringList mechanisms = authMechanisms(ehlo.lines);
    const QString login = s.login.trimmed();
    if (s.noAuth) {
        out << make(State::Ok, AuthWhat, QStringLiteral("не используется («Без авторизации»)"));
    } else if (mechanisms.isEmpty()) {
        if (!login.isEmpty())
            out << make(State::Warning, AuthWhat, QStringLiteral("сервер не предлагает AUTH: письма уйдут без входа"),
                        QStringLiteral(
                            "Включите шифрование (сервер может предлагать вход только по TLS) или отметьте «Без авторизации»."));
        else
            out << make(State::Ok, AuthWhat, QStringLiteral("не требуется"));
    } else {
        Reply auth;
        if (mechanisms.contains(QStringLiteral("PLAIN"), Qt::CaseInsensitive)) {
            const QByteArray token = QByteArray('\0' + login.toUtf8() + '\0' + s.password.toUtf8()).toBase64();
            auth = d.command("AUTH PLAIN " + token);
        } else if (mechanisms.contains(QStringLiteral("LOGIN"), Qt::CaseInsensitive)) {
            auth = d.command("AUTH LOGIN");
            if (auth.code == 334)
                auth = d.command(login.toUtf8().toBase64());
            if (auth.code == 334)
                auth = d.command(s.password.toUtf8().toBase64());
        } else {
            out << make(State::Error, AuthWhat, QStringLiteral("сервер предлагает только ") + mechanisms.join(u' '),
                        QStringLiteral("Включите на сервере AUTH PLAIN или LOGIN."));
            d.close();
            return out;
        }
        if (auth.code != 235) {
            out << make(State::Error, AuthWhat, QStringLiteral("отклонен: ") + auth.text(), smtpAdvice(auth.text()));
            d.command("QUIT");
            d.close();
            return out;
        }
        out << make(State::Ok, AuthWhat, QStringLiteral("принят (%1)").arg(login));
    }

    const std::optional<qint64> limit = announcedSmtpSize(ehlo.lines);
    if (limit && input.lastLetterBytes > 0 && input.lastLetterBytes * 5 > *limit * 4)
        out << make(State::Warning, SizeWhat,
                    QStringLiteral("сервер принимает до %1, последнее письмо было около %2")
                        .arg(megabytes(*limit), megabytes(input.lastLetterBytes)),
                    QStringLiteral("Уменьшите число отчетов в письме или выберите компактный формат."));
    else if (limit)
        out << make(State::Ok, SizeWhat,
                    QStringLiteral("сервер принимает до %1").arg(megabytes(*limit)) +
                        (input.lastLetterBytes > 0
                             ? QStringLiteral(", последнее письмо было около %1").arg(megabytes(input.lastLetterBytes))
                             : QString()));

    const QString sender = senderAddress(login);
    const Reply from = d.command("MAIL FROM:<" + sender.toUtf8() + '>');
    if (from.code != 250) {
        out << make(State::Error, SenderWhat, QStringLiteral("%1 отклонен: %2").arg(sender, from.text()),
                    smtpAdvice(from.text()));
        d.command("QUIT");
        d.close();
        return out;
    }
    out << make(State::Ok, SenderWhat, QStringLiteral("%1 принят").arg(sender));
    for (const QString& r : input.recipients) {
        if (d.cancelled())
            break;
        const QString what = QStringLiteral("SMTP: получатель %1").arg(r);
        const Reply rcpt = d.command("RCPT TO:<" + r.toUtf8() + '>');
        if (rcpt.code == 250 || rcpt.code == 251)
            out << make(State::Ok, what, QStringLiteral("принят"));
        else
            out << make(State::Error, what, QStringLiteral("отклонен: ") + (rcpt.code ? rcpt.text() : d.socketError()),
                        smtpAdvice(rcpt.text()));
    }
    d.command("RSET");
    d.command("QUIT");
    d.close();
    return out;
}

} // namespace check
