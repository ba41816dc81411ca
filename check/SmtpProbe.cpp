/*
 * Probes the configured SMTP server with a real dialogue that stops before any letter is sent. It
 * connects, checks TLS, says EHLO and logs on. It then reads the size limit, asks MAIL FROM and a
 * RCPT TO for each recipient and for the admin address, and ends with RSET and QUIT. Dialogue
 * wraps one QSslSocket and drives it by running a local event loop until a condition holds, a
 * deadline passes or the cancel callback answers true. When the settings don't fix the TLS mode,
 * detectedMode first tries a TLS handshake and then a plain greeting, each on a connection of its
 * own. Each step appends its results in order, and the first failing step returns what has been
 * gathered so far.
 */
#include "check/SmtpProbe.h"

#include <algorithm>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include "mail/SmtpSender.h"
#include "reports/LetterDelivery.h"

namespace check {
namespace {

// The "what" texts; every result of one step shares one of them.
const QString ServerWhat = QStringLiteral("SMTP-сервер");
const QString TlsWhat = QStringLiteral("SMTP: шифрование");
const QString AuthWhat = QStringLiteral("SMTP: вход");
const QString SizeWhat = QStringLiteral("SMTP: размер письма");
const QString SenderWhat = QStringLiteral("SMTP: отправитель");

// The longest reply line held, as libcurl holds no more of one: a server that never ends its line
// cannot fill the memory. RFC 5321 allows 512 bytes.
constexpr qint64 MaxReplyLine = 16 * 1024;

// How often a wait looks whether the check was cancelled.
constexpr qint64 CancelLookMs = 100;

// Builds a CheckResult in field order; advice defaults to empty when no remedy is known.
CheckResult make(State state, const QString& what, const QString& finding, const QString& advice = {})
{
    return {state, what, finding, advice};
}

struct Reply
{
    int code = 0; // 0: no reply (connection lost, time-out, cancel)
    QStringList lines;
    // Joins the lines with blanks: "250-a" and "250 b" give "250-a 250 b".
    QString text() const { return lines.join(u' '); }
};

// One SMTP connection driven on the calling thread. m_input is held by reference, so the input
// must outlive the Dialogue. sslErrors and expired gather what the handshake reported, for the
// callers' advice.
class Dialogue
{
public:
    explicit Dialogue(const SmtpProbeInput& input)
        : m_input(input)
    {
        // A thread of our own (std::thread) gets its event dispatcher only when an event loop asks for
        // one; the socket's notifiers need it from the first connect on, or no signal ever comes.
        [[maybe_unused]] const QEventLoop dispatcherFirst;
        // The default configuration plus the PEM certificates of caFile; an empty caFile adds
        // nothing.
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        if (!input.settings.caCertFile.isEmpty())
            conf.addCaCertificates(QSslCertificate::fromPath(input.settings.caCertFile, QSsl::Pem));
        m_socket.setSslConfiguration(conf);
        // With the buffer capped, a line longer than MaxReplyLine fills it without ever ending,
        // and read detects that.
        m_socket.setReadBufferSize(MaxReplyLine);
        // Errors are only recorded, not ignored: the handshake still fails, and the recorded texts
        // explain why. expired stays set once any certificate of the chain is reported expired.
        QObject::connect(&m_socket, &QSslSocket::sslErrors, &m_socket, [this](const QList<QSslError>& errors) {
            for (const QSslError& e : errors) {
                sslErrors << e.errorString();
                expired = expired || e.error() == QSslError::CertificateExpired;
            }
        });
    }

    // With no cancel callback the dialogue is never cancelled.
    bool cancelled() const { return m_input.cancelled && m_input.cancelled(); }

    // Returns true only once connected; false on failure, timeout or cancel. The port is cast to
    // quint16.
    bool connect(bool implicitTls)
    {
        if (implicitTls)
            m_socket.connectToHostEncrypted(m_input.settings.host, quint16(m_input.settings.port));
        else
            m_socket.connectToHost(m_input.settings.host, quint16(m_input.settings.port));
        return waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }

    // Starts encryption only on a plain socket; a socket already encrypting since
    // connectToHostEncrypted is only waited on. Returns whether it became encrypted within the
    // wait.
    bool encrypt(int timeoutMs = -1)
    {
        if (m_socket.mode() == QSslSocket::UnencryptedMode)
            m_socket.startClientEncryption();
        return waitUntil([this] { return m_socket.isEncrypted(); }, timeoutMs);
    }

    Reply read(int timeoutMs = -1)
    {
        Reply reply;
        bool done = false;
        // Each wake-up takes what has come; the reply ends at its last line, a line too long, or a
        // connection that is gone with nothing left to read.
        const auto take = [&] {
            // No full line yet while the capped buffer already holds MaxReplyLine bytes: the
            // connection is dropped, and the reply carries a note with code 0.
            if (!m_socket.canReadLine() && m_socket.bytesAvailable() >= MaxReplyLine) {
                m_socket.abort();
                reply.lines << QStringLiteral("строка ответа длиннее %1 байт").arg(MaxReplyLine);
                return done = true;
            }
            while (m_socket.canReadLine()) {
                const QString line = QString::fromUtf8(m_socket.readLine()).trimmed();
                reply.lines << line;
                // "250-..." continues, "250 ..." (or a bare code) ends the reply.
                if (line.size() < 4 || line.at(3) != u'-') {
                    reply.code = line.left(3).toInt();
                    return done = true;
                }
            }
            // No last line yet: the reply is done only when the socket is gone and drained;
            // otherwise the wait goes on.
            return done = m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0;
        };
        // The wait's result is not needed: a reply cut short by timeout or cancel returns with
        // code 0 and whatever lines came.
        waitUntil(take, timeoutMs);
        return reply;
    }

    // Writes the command with CRLF and waits for its whole reply under the input's timeout.
    Reply command(const QByteArray& line)
    {
        m_socket.write(line + "\r\n");
        m_socket.flush();
        return read();
    }

    QString socketError() const { return m_socket.errorString(); }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void close()
    {
        // Waits at most one second for the disconnect to finish.
        m_socket.disconnectFromHost();
        waitUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, 1000);
    }

    QStringList sslErrors;
    bool expired = false;

private:
    // Runs this thread's events until done() holds, the socket is gone, the step's one deadline
    // passes or the check is cancelled. The socket's own signals wake it: a waitFor*() that times out
    // drops a connection still being made (Qt 6.4), and Qt says those calls may fail at random on Windows.
    template <typename F> bool waitUntil(F&& done, int timeoutMs = -1)
    {
        // One deadline for the whole wait; a negative timeoutMs takes the input's timeout.
        const QDeadlineTimer deadline(timeoutMs >= 0 ? timeoutMs : m_input.timeoutMs);
        QEventLoop loop;
        // Each socket signal below ends one exec, so done() is looked at again.
        const auto wake = [&loop] { loop.quit(); };
        QObject::connect(&m_socket, &QAbstractSocket::connected, &loop, wake);
        QObject::connect(&m_socket, &QSslSocket::encrypted, &loop, wake);
        QObject::connect(&m_socket, &QIODevice::readyRead, &loop, wake);
        QObject::connect(&m_socket, &QAbstractSocket::stateChanged, &loop, wake);
        QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &loop, wake);
        QTimer tick; // the deadline, and a look at the cancel request now and then
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, &loop, wake);
        for (;;) {
            // done() is asked before the give-up tests, so a condition met just as the socket
            // closes, such as a drained reply, still counts.
            if (done())
                return true;
            if (m_socket.state() == QAbstractSocket::UnconnectedState || deadline.hasExpired() || cancelled())
                return false;
            // The timer fires at the deadline or after CancelLookMs, whichever is sooner: 250 ms
            // left gives 100, 30 ms left gives 30, and an expired deadline gives 0.
            tick.start(int(std::clamp<qint64>(deadline.remainingTime(), 0, CancelLookMs)));
            loop.exec();
        }
    }

    const SmtpProbeInput& m_input;
    QSslSocket m_socket;
};

// Skips the first EHLO line and takes the first word after the 4-character code prefix:
// "250-STARTTLS" gives "STARTTLS", and "250 SIZE 1000" gives "SIZE".
bool offers(const QStringList& ehlo, QStringView keyword)
{
    for (qsizetype i = 1; i < ehlo.size(); ++i) {
        const QString word = ehlo.at(i).mid(4).section(u' ', 0, 0);
        if (word.compare(keyword, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// "250-AUTH PLAIN LOGIN" gives {PLAIN, LOGIN}. The first AUTH line wins, and "AUTH=PLAIN" does not
// match, as its first word is not AUTH alone.
QStringList authMechanisms(const QStringList& ehlo)
{
    for (qsizetype i = 1; i < ehlo.size(); ++i) {
        const QStringList words = ehlo.at(i).mid(4).split(u' ', Qt::SkipEmptyParts);
        if (!words.isEmpty() && words.first().compare(u"AUTH", Qt::CaseInsensitive) == 0)
            return words.mid(1);
    }
    return {};
}

// "Name <a@b>" gives "a@b", using the last bracket pair; text without such a pair is returned
// trimmed.
QString senderAddress(const QString& login)
{
    const QString text = login.trimmed();
    const qsizetype open = text.lastIndexOf(u'<');
    const qsizetype close = text.lastIndexOf(u'>');
    return open >= 0 && close > open ? text.mid(open + 1, close - open - 1).trimmed() : text;
}

QString megabytes(qint64 bytes)
{
    return reports::megabytes(bytes) + QStringLiteral(" МБ");
}

// Letters are zipped and split by themselves, so only a file too big for any letter is a problem.
QList<CheckResult> sizeResults(qint64 serverLimit, const SmtpProbeInput& input)
{
    // The smaller of the two limits when both are positive, otherwise whichever one is set. Server
    // 20 MB and configured 10 MB give 10; server 0 and configured 10 give 10; both 0 give no
    // result at all.
    const qint64 configured = input.maxLetterBytes;
    const qint64 limit =
        serverLimit > 0 && configured > 0 ? std::min(serverLimit, configured) : std::max(serverLimit, configured);
    if (limit <= 0)
        return {};
    // The finding names where the limit came from; when both limits are equal, it names the
    // configured one.
    QString finding =
        (limit == configured ? QStringLiteral("письмо до %1 (MaxLetterMB)") : QStringLiteral("сервер принимает до %1"))
            .arg(megabytes(limit));
    QStringList tooBig;
    // Files of size 0 are skipped. Each other file is compared through attachmentSizeBound of its
    // name and size, not by its raw size.
    for (const reports::MadeFile& f : input.lastFiles)
        if (f.size > 0 && mail::attachmentSizeBound(f.name, f.size) > limit)
            tooBig << QStringLiteral("%1 (%2)").arg(f.name, megabytes(f.size));
    if (!tooBig.isEmpty())
        return {make(State::Warning, SizeWhat,
                     finding + QStringLiteral(", а ни в одно письмо не поместится: ") + tooBig.join(QStringLiteral(", ")),
                     QStringLiteral("Такой файл уйдет, только если сожмется в архив: выберите для отчета компактный формат "
                                    "или сократите его период."))};
    // The size of the largest letter of the last run is added only when it is known.
    if (input.lastLetterBytes > 0)
        finding += QStringLiteral(", самое большое письмо последнего запуска около %1").arg(megabytes(input.lastLetterBytes));
    return {make(State::Ok, SizeWhat, finding)};
}

// A mail server greets at once; one that has said nothing for this long will not.
int greetingTimeoutMs(const SmtpProbeInput& input)
{
    // At most 7 seconds: a timeout of 15000 gives 7000, and one of 5000 stays 5000.
    return std::min(input.timeoutMs, 7000);
}

CheckResult silentServer(const QString& where, mail::TlsMode mode, int waitedMs)
{
    // waitedMs is shown in whole seconds: 7000 gives 7.
    const QString finding = QStringLiteral("сервер принял соединение, но не отвечает: %1 не прислал приветствие за %2 с")
                                .arg(where)
                                .arg(waitedMs / 1000);
    // Without TLS the advice suggests the server may expect TLS from the first byte; with TLS it
    // points at the wrong service or a firewall.
    return make(State::Error, ServerWhat, finding,
                mode == mail::TlsMode::None
                    ? QStringLiteral("Если сервер ждет TLS с первого байта, включите SSL; иначе проверьте, что на этом порту "
                                     "работает почтовый сервер, а не другая служба.")
                    : QStringLiteral("Проверьте, что на этом порту работает почтовый сервер, а не другая служба, и что "
                                     "его не задерживает межсетевой экран."));
}

// The sender's rule over this probe's own sockets: libcurl's transfer loop belongs to the window's
// thread. A TLS server waits for the client's hello; a server that greets in plain text gets STARTTLS.
// silent: the server took the connection and answered neither the hello nor with a greeting.
mail::TlsMode detectedMode(const SmtpProbeInput& input, bool& silent)
{
    {
        // The first Dialogue ends with this block, before the plain attempt opens its own
        // connection.
        Dialogue tls(input);
        // Implicit is kept when the connection fails, when the handshake succeeds or when it
        // reports certificate errors; probeSmtp then repeats the connection and reports what it
        // finds.
        if (!tls.connect(true) || tls.encrypt(greetingTimeoutMs(input)) || !tls.sslErrors.isEmpty())
            return mail::TlsMode::Implicit; // the probe proper reports what failed
        // A plain server's greeting breaks the handshake at once; a handshake still waiting met silence.
        silent = tls.connected() && !tls.cancelled();
        if (silent)
            return mail::TlsMode::Implicit;
        tls.close();
    }
    Dialogue plain(input);
    // Only a 220 greeting within the greeting timeout selects StartTls; anything else falls back
    // to Implicit.
    const bool greets = plain.connect(false) && plain.read(greetingTimeoutMs(input)).code == 220;
    plain.close();
    return greets ? mail::TlsMode::StartTls : mail::TlsMode::Implicit;
}

} // namespace

std::optional<qint64> announcedSmtpSize(const QStringList& ehloLines)
{
    // The EHLO lines are joined with newlines for mail::announcedSize; zero or a negative size
    // means none was announced.
    const qint64 size = mail::announcedSize(ehloLines.join(u'\n').toUtf8());
    return size > 0 ? std::optional<qint64>(size) : std::nullopt;
}

QString smtpAdvice(const QString& reply)
{
    // Matches the reply's code and enhanced status code as text, in order, so "530 5.7.0
    // Authentication required" meets the auth rule before the bare 530 rule. A reply matching no
    // rule gives empty advice.
    const QString r = reply.trimmed();
    if (r.startsWith(u"535") || r.contains(u"5.7.8"))
        return QStringLiteral("Сервер отклонил логин или пароль SMTP: проверьте их в настройках.");
    if (r.contains(u"5.7.57") || r.contains(u"5.7.3") || (r.startsWith(u"530") && r.contains(u"auth", Qt::CaseInsensitive)))
        return QStringLiteral("Этому отправителю нужна авторизация или TLS: снимите «Без авторизации» и включите SSL.");
    if (r.startsWith(u"530"))
        return QStringLiteral("Сервер требует STARTTLS: включите SSL (на порту 465 — TLS с первого байта, на остальных "
                              "программа включит STARTTLS сама).");
    if (r.startsWith(u"550") && r.contains(u"5.1.1"))
        return QStringLiteral("Такого почтового ящика нет: исправьте адрес или удалите его из шаблона.");
    if (r.startsWith(u"552"))
        return QStringLiteral(
            "Письмо слишком велико для сервера: уменьшите число отчетов в письме или выберите компактный формат.");
    if (r.startsWith(u"554") && r.contains(u"5.7.1"))
        return QStringLiteral("Сервер не пересылает почту от этого отправителя: разрешите ему relay на сервере.");
    return {};
}

QString noAuthAdvice(mail::TlsMode mode)
{
    if (mode == mail::TlsMode::None)
        return QStringLiteral("Включите шифрование (сервер может предлагать вход только по TLS) или отметьте «Без авторизации».");
    return QStringLiteral("Соединение уже зашифровано, а вход сервер не предлагает: отметьте «Без авторизации» или "
                          "включите AUTH на сервере.");
}

QList<CheckResult> probeSmtp(const SmtpProbeInput& input)
{
    QList<CheckResult> out;
    const mail::SmtpSettings& s = input.settings;
    // A mode fixed by the settings skips detection, and silent stays false.
    const std::optional<mail::TlsMode> fixed = mail::fixedTlsMode(s);
    bool silent = false;
    const mail::TlsMode mode = fixed ? *fixed : detectedMode(input, silent);
    // host:port as shown in every finding about the server.
    const QString where = QStringLiteral("%1:%2").arg(s.host).arg(s.port);
    if (silent) {
        out << silentServer(where, mode, greetingTimeoutMs(input));
        return out;
    }
    Dialogue d(input);

    // Advice is picked in order: an expired certificate, any other certificate error, then a
    // plain-text server seen as "wrong version number". Recorded certificate errors replace the
    // socket's reason in the finding.
    const auto tlsFailure = [&](const QString& reason) {
        QString advice;
        if (d.expired)
            advice = QStringLiteral("Срок сертификата почтового сервера истек: замените сертификат.");
        else if (!d.sslErrors.isEmpty())
            advice = QStringLiteral("Укажите файл центра сертификации почтового сервера в настройке CACertFile.");
        else if (reason.contains(u"wrong version number", Qt::CaseInsensitive))
            advice = QStringLiteral("Сервер на этом порту отвечает без TLS: на портах, кроме 465 и 587, программа сама "
                                    "выбирает STARTTLS, если сервер приветствует открытым текстом; проверьте порт.");
        const QString why = d.sslErrors.isEmpty() ? reason : d.sslErrors.join(QStringLiteral("; "));
        out << make(State::Error, TlsWhat, QStringLiteral("TLS не установлен: ") + why, advice);
    };

    // Connects with TLS from the first byte only in Implicit mode; the other modes start in plain
    // text.
    if (!d.connect(mode == mail::TlsMode::Implicit)) {
        // A cancelled check adds no result.
        if (d.cancelled())
            return out;
        out << make(State::Error, ServerWhat, QStringLiteral("%1 недоступен: %2").arg(where, d.socketError()),
                    QStringLiteral("Проверьте адрес и порт SMTP-сервера."));
        return out;
    }
    if (mode == mail::TlsMode::Implicit && !d.encrypt(greetingTimeoutMs(input))) {
        if (d.cancelled())
            return out;
        // Still connected: the handshake met silence, not a refusal.
        if (d.connected() && d.sslErrors.isEmpty()) {
            out << silentServer(where, mode, greetingTimeoutMs(input));
            return out;
        }
        // The server was reached, so reachability is Ok before the TLS error is added.
        out << make(State::Ok, ServerWhat, QStringLiteral("%1 доступен").arg(where));
        tlsFailure(d.socketError());
        return out;
    }
    // The greeting is read under the shorter greeting timeout.
    const Reply greeting = d.read(greetingTimeoutMs(input));
    if (greeting.code != 220) {
        if (d.cancelled())
            return out;
        // Three cases. Nothing at all on a live connection is silence. A TLS session, or any code
        // or text, is a refused greeting showing the reply or the socket's error. A plain
        // connection closed with nothing said is reported as silent, with TLS advice.
        if (greeting.code == 0 && greeting.lines.isEmpty() && d.connected())
            out << silentServer(where, mode, greetingTimeoutMs(input));
        else if (mode == mail::TlsMode::Implicit || greeting.code != 0 || !greeting.lines.isEmpty())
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
    // The local host name, or "localhost" when it is empty.
    Reply ehlo = d.command("EHLO " + (helloName.isEmpty() ? QByteArray("localhost") : helloName));
    if (ehlo.code != 250) {
        out << make(State::Error, ServerWhat, QStringLiteral("EHLO отклонен: ") + ehlo.text(), smtpAdvice(ehlo.text()));
        d.close();
        return out;
    }

    // Only StartTls changes the connection here. Its second EHLO replaces the first, so the AUTH
    // and SIZE lines read below are those of the encrypted session.
    switch (mode) {
    case mail::TlsMode::None:
        if (offers(ehlo.lines, u"STARTTLS"))
            out << make(State::Warning, TlsWhat, QStringLiteral("выключено, хотя сервер предлагает STARTTLS"),
                        QStringLiteral("Включите SSL, чтобы пароль и письма шли зашифрованными: на этом порту программа "
                                       "сама выберет STARTTLS."));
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
        // This handshake waits under the full timeout, not the greeting one.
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
    // With noAuth set, nothing is sent even if the server offers AUTH.
    if (s.noAuth) {
        out << make(State::Ok, AuthWhat, QStringLiteral("не используется («Без авторизации»)"));
    } else if (mechanisms.isEmpty()) {
        if (!login.isEmpty())
            out << make(State::Warning, AuthWhat, QStringLiteral("сервер не предлагает AUTH: письма уйдут без входа"),
                        noAuthAdvice(mode));
        else
            out << make(State::Ok, AuthWhat, QStringLiteral("не требуется"));
    } else {
        Reply auth;
        if (mechanisms.contains(QStringLiteral("PLAIN"), Qt::CaseInsensitive)) {
            // The PLAIN token is NUL, login, NUL and password, base64-encoded, with an empty
            // authorisation identity.
            const QByteArray token = QByteArray('\0' + login.toUtf8() + '\0' + s.password.toUtf8()).toBase64();
            auth = d.command("AUTH PLAIN " + token);
        } else if (mechanisms.contains(QStringLiteral("LOGIN"), Qt::CaseInsensitive)) {
            // For LOGIN, each 334 prompt is answered in turn, first with the login and then with
            // the password in base64. Any other reply ends the exchange and is judged below.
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
        // Only 235 counts as accepted.
        if (auth.code != 235) {
            out << make(State::Error, AuthWhat, QStringLiteral("отклонен: ") + auth.text(), smtpAdvice(auth.text()));
            d.command("QUIT");
            d.close();
            return out;
        }
        out << make(State::Ok, AuthWhat, QStringLiteral("принят (%1)").arg(login));
    }

    // A size the server does not announce counts as 0, which leaves only the configured limit.
    out << sizeResults(announcedSmtpSize(ehlo.lines).value_or(0), input);

    // The envelope sender is the address part of the login.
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
    // 250 and 251 accept the recipient. A refusal joins the advice read from the reply with the
    // caller's text, or uses either alone when the other is empty. A code of 0 shows the socket's
    // error instead of the reply.
    const auto askRecipient = [&](const QString& what, const QString& address, const QString& otherwise) {
        const Reply rcpt = d.command("RCPT TO:<" + address.toUtf8() + '>');
        if (rcpt.code == 250 || rcpt.code == 251) {
            out << make(State::Ok, what, QStringLiteral("принят"));
            return;
        }
        const QString advice = smtpAdvice(rcpt.text());
        out << make(State::Error, what, QStringLiteral("отклонен: ") + (rcpt.code ? rcpt.text() : d.socketError()),
                    advice.isEmpty()      ? otherwise
                    : otherwise.isEmpty() ? advice
                                          : advice + u' ' + otherwise);
    };
    // Cancel is looked at before each recipient; the results of recipients already asked are kept.
    for (const QString& r : input.recipients) {
        if (d.cancelled())
            break;
        askRecipient(QStringLiteral("SMTP: получатель %1").arg(r), r, {});
    }
    if (!input.adminAddress.isEmpty() && !d.cancelled())
        askRecipient(QStringLiteral("SMTP: адрес администратора %1").arg(input.adminAddress), input.adminAddress,
                     QStringLiteral("Сообщения о ночных сбоях не дойдут ни до кого: исправьте AdminEmail."));
    // RSET drops the open transaction so no letter is left begun, and QUIT then ends the session.
    d.command("RSET");
    d.command("QUIT");
    d.close();
    return out;
}

} // namespace check
