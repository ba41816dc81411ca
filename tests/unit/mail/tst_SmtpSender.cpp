// The SMTP sender against a real SMTP server on loopback (aiosmtpd), letters read back by
// Python's email parser.
#include <QtTest>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "mail/MailHeaders.h"
#include "mail/SmtpSender.h"
#include "soap/TransferHooks.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"
#include "tests/unit/mail/SmtpSink.h"

using mail::SendError;
using mail::SmtpSettings;
using testsupport::SmtpSink;
// Lets SendError::Reason serve as a QTest data column and be read back with QFETCH in
// failsWithOneLogLine.
Q_DECLARE_METATYPE(SendError::Reason)

namespace {

QString hexSha256(const QByteArray& bytes)
{
    // Lower-case hex digest, in the same form as the sink's "sha256" field.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QStringList toStrings(const QJsonValue& value)
{
    // A value that is not an array gives an empty list, and an element that is not a string gives
    // an empty string.
    QStringList out;
    for (const QJsonValue& v : value.toArray())
        out << v.toString();
    return out;
}

} // namespace

class TestSmtpSender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after every test function and row, so a cancelling hook from one test cannot cancel the
    // sends of the next.
    void cleanup() { soap::setTransferHooks({}); }

    void parsesAddressLists_data();
    void parsesAddressLists();
    void deliversOverEachTransport_data();
    void deliversOverEachTransport();
    void attachmentsKeepNamesAndTypes();
    void attachmentsOfEverySizeDecodeExactly();
    void subjectRule_data();
    void subjectRule();
    void failsWithOneLogLine_data();
    void failsWithOneLogLine();
    void cancelledByClosingWindow();
    void cancelMidLetterDeliversNothing();
    void windowLiveWhileServerHoldsVerdict();
    void tellsWhetherTheServerHadAnsweredData_data();
    void tellsWhetherTheServerHadAnsweredData();
    void refusedAddresses_data();
    void refusedAddresses();
    void announcedSize_data();
    void announcedSize();
    void sizeLimitAndLetterBound_data();
    void sizeLimitAndLetterBound();

private:
    SmtpSettings settingsFor(const QString& listener) const;
    QString writeFile(const QString& name, const QByteArray& bytes) const;
    // Sends and expects success; returns the one new letter.
    QJsonObject sendOne(const SmtpSettings& settings, const QString& sendTo, const QString& subject,
                        const QStringList& attachments = {});

    // One sink serves every test. Tests therefore compare letter counts before and after a send
    // instead of expecting an empty sink.
    std::unique_ptr<SmtpSink> m_sink;
    // Holds the attachments written by writeFile; writing a name again overwrites the earlier
    // file.
    QTemporaryDir m_files;
};

void TestSmtpSender::initTestCase()
{
    // The shared sink has the stalling listeners and refuses two addresses, which the refusal rows
    // rely on; sizeLimit keeps the script's default.
    m_sink = std::make_unique<SmtpSink>(
        SmtpSink::Options{.certs = true, .stall = true, .refuse = {u"left@example.test"_qs, u"gone@example.test"_qs}});
    QVERIFY2(m_sink->started(), qPrintable(m_sink->error()));
    QVERIFY(m_files.isValid());
}

SmtpSettings TestSmtpSender::settingsFor(const QString& name) const
{
    // "<listener> third port": STARTTLS is expected on 587 only, so the listener's port means nothing fixed.
    const bool thirdPort = name.endsWith(QStringLiteral(" third port"));
    // Only the first word chooses the listener, so "starttls third port" connects to the starttls
    // listener but sets startTlsPort to 587, which is not that listener's port.
    const QString listener = name.section(u' ', 0, 0);
    SmtpSettings s;
    s.host = QStringLiteral("localhost");
    s.port = m_sink->port(listener);
    // The login is padded with blanks on both sides. deliversOverEachTransport then expects the
    // bare user in mail_from, from and reply_to, which exercises the trimming.
    s.login = QStringLiteral("  ") + SmtpSink::user() + QStringLiteral(" ");
    s.password = SmtpSink::password();
    // Only "plain" goes without login, and only "starttls" and "tls" ask for SSL; the stalling and
    // closed listeners get neither.
    s.noAuth = listener == u"plain";
    s.ssl = listener == u"starttls" || listener == u"tls";
    s.caCertFile = m_sink->caFile();
    // Without the suffix, startTlsPort is the sink's starttls port, so the starttls listener is
    // treated as the STARTTLS port and the tls listener is not.
    s.startTlsPort = thirdPort ? 587 : m_sink->port(QStringLiteral("starttls"));
    return s;
}

QString TestSmtpSender::writeFile(const QString& name, const QByteArray& bytes) const
{
    const QString path = m_files.filePath(name);
    QFile f(path);
    // Any failure aborts the whole run through qFatal, and a short write counts as a failure.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write a test file");
    return path;
}

QJsonObject TestSmtpSender::sendOne(const SmtpSettings& settings, const QString& sendTo, const QString& subject,
                                    const QStringList& attachments)
{
    // The count taken beforehand identifies the new letter as the one that appears after the send.
    const qsizetype before = m_sink->letters().size();
    QStringList log;
    const mail::SendOutcome sent = mail::sendEmail(settings, sendTo, subject, attachments, [&](const QString& l) { log << l; });
    // Success needs both sent and an empty log; any log line is reported as a failure.
    if (!sent.sent || !log.isEmpty()) {
        qWarning("send failed: %s", qPrintable(sent.cause));
        return {};
    }
    // The reply to the letter, not to QUIT.
    if (!sent.reply.startsWith(u"250")) {
        qWarning("reply to the letter: %s", qPrintable(sent.reply));
        return {};
    }
    const QList<QJsonObject> letters = m_sink->letters();
    // Exactly one new letter is required. Any other count returns an empty object, which every
    // caller rejects with QVERIFY(!letter.isEmpty()).
    return letters.size() == before + 1 ? letters.last() : QJsonObject();
}

void TestSmtpSender::parsesAddressLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("joined by the run") << QStringLiteral("a@x.ru, b@y.ru") << QStringList{u"a@x.ru"_qs, u"b@y.ru"_qs}
                                       << QStringList{QString(), QString()};
    // Commas and semicolons both separate entries; surrounding blanks and empty entries such as
    // ",," are dropped, and an address given without a name has an empty name.
    QTest::newRow("semicolons and blanks") << QStringLiteral(" a@x.ru;b@y.ru ,, ") << QStringList{u"a@x.ru"_qs, u"b@y.ru"_qs}
                                           << QStringList{QString(), QString()};
    // A quoted name may contain a comma and escaped quotes; the comma inside the quotes does not
    // split the entry.
    QTest::newRow("display names") << QStringLiteral("Иван Петров <ivan@x.ru>, \"Петров, \\\"Иван\\\"\" <p@x.ru>")
                                   << QStringList{u"ivan@x.ru"_qs, u"p@x.ru"_qs}
                                   << QStringList{u"Иван Петров"_qs, u"Петров, \"Иван\""_qs};
    // CR and LF each become a space, and the text stays one address, so no new header line can
    // begin from it.
    QTest::newRow("line break cannot smuggle a header")
        << QStringLiteral("a@x.ru\r\nBcc: evil@y.ru") << QStringList{u"a@x.ru  Bcc: evil@y.ru"_qs} << QStringList{QString()};
}

void TestSmtpSender::parsesAddressLists()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, names);
    QStringList gotAddresses, gotNames;
    for (const mail::Address& a : mail::parseAddressList(text)) {
        gotAddresses << a.address;
        gotNames << a.name;
    }
    QCOMPARE(gotAddresses, addresses);
    QCOMPARE(gotNames, names);
}

void TestSmtpSender::deliversOverEachTransport_data()
{
    QTest::addColumn<QString>("listener");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("authenticated");

    QTest::newRow("no TLS, no login") << QStringLiteral("plain") << false << false;
    QTest::newRow("no TLS, login") << QStringLiteral("plain_auth") << false << true;
    QTest::newRow("STARTTLS, login") << QStringLiteral("starttls") << true << true;
    QTest::newRow("implicit TLS, login") << QStringLiteral("tls") << true << true;
    // SSL on a port that is neither 465 nor 587, as a relay that is not the administrator's to choose:
    // the server greets in plain text, so STARTTLS, required.
    QTest::newRow("STARTTLS on a third port") << QStringLiteral("starttls third port") << true << true;
}

namespace {

// Rows whose outcome rests on what wine's Schannel does differently: it waits on a plain greeting
// instead of refusing it, and checks no certificate chain of its own.
void skipWhereWineDiffers()
{
    const QByteArray row = QTest::currentDataTag();
    if (!testsupport::underWine())
        return;
    if (row.contains("third port"))
        QSKIP("wine's Schannel waits on a plain greeting instead of refusing it");
    if (row == "certificate not trusted")
        QSKIP("wine's Schannel checks no chain of its own: without authorities given it accepts any certificate");
}

} // namespace

void TestSmtpSender::deliversOverEachTransport()
{
    skipWhereWineDiffers();
    QFETCH(QString, listener);
    QFETCH(bool, tls);
    QFETCH(bool, authenticated);

    // The run of 0x9c bytes is followed by "\r\n.\r\n", a line holding a lone dot, which ends SMTP
    // DATA unless the sender dot-stuffs it. The size and hash checks below prove the bytes went
    // through unchanged.
    const QByteArray pdf = QByteArray("%PDF-1.4\n") + QByteArray(100000, '\x9c') + QByteArray("\r\n.\r\n%%EOF");
    const QString report = writeFile(QStringLiteral("Отчёт за март.pdf"), pdf);
    const QString gone = writeFile(QStringLiteral("Удалён.csv"), "a;b\n");
    // The file is written and then removed, so the sender receives a path that no longer exists.
    QVERIFY(QFile::remove(gone));

    const QString subject = QStringLiteral("Отчёты СКУД за «март» — 2024");
    const QDateTime sentAt = QDateTime::currentDateTime();
    const QJsonObject letter = sendOne(
        settingsFor(listener), QStringLiteral("Иван Петров <ivan@example.test>, boss@example.test"), subject, {gone, report});
    QVERIFY(!letter.isEmpty());

    // Both recipients in the one transaction.
    QCOMPARE(toStrings(letter[u"rcpt_tos"]), (QStringList{u"ivan@example.test"_qs, u"boss@example.test"_qs}));
    QCOMPARE(toStrings(letter[u"to_addresses"]), (QStringList{u"ivan@example.test"_qs, u"boss@example.test"_qs}));
    QCOMPARE(toStrings(letter[u"to_names"]), (QStringList{u"Иван Петров"_qs, QString()}));
    QCOMPARE(letter[u"tls"].toBool(), tls);
    QCOMPARE(letter[u"authenticated"].toBool(), authenticated);

    // Sender and reply-to are the trimmed login.
    QCOMPARE(letter[u"mail_from"].toString(), SmtpSink::user());
    QCOMPARE(letter[u"from"].toString(), SmtpSink::user());
    QCOMPARE(letter[u"reply_to"].toString(), SmtpSink::user());
    QCOMPARE(letter[u"subject"].toString(), subject);
    QCOMPARE(letter[u"mime_version"].toString(), u"1.0"_qs);
    // Only the ending is fixed: the Message-ID must end with the login's domain followed by '>'.
    QVERIFY(letter[u"message_id"].toString().endsWith(u"@example.test>"_qs));
    QVERIFY(!letter[u"date_epoch"].isNull());
    // Allows 120 s between the Date header and the moment just before sending.
    QVERIFY(qAbs(letter[u"date_epoch"].toDouble() - sentAt.toSecsSinceEpoch()) < 120);
    QCOMPARE(letter[u"defects"].toArray().size(), 0);
    const QStringList headers = toStrings(letter[u"header_names"]);
    // The comparison ignores case, so a header written as "bcc" still fails the check.
    for (const char* absent : {"Cc", "Bcc", "Disposition-Notification-To", "Return-Receipt-To"})
        QVERIFY2(!headers.contains(QString::fromLatin1(absent), Qt::CaseInsensitive), absent);

    // The deleted file is left out; the other arrives byte for byte, and there is no text part.
    const QJsonArray parts = letter[u"parts"].toArray();
    // With attachments and no body, the letter has no text part. Compare subjectRule, where no
    // attachments gives a single empty text/plain part.
    QCOMPARE(parts.size(), 1);
    const QJsonObject part = parts.first().toObject();
    QCOMPARE(part[u"filename"].toString(), u"Отчёт за март.pdf"_qs);
    QCOMPARE(part[u"disposition"].toString(), u"attachment"_qs);
    QCOMPARE(part[u"content_type"].toString(), u"application/pdf"_qs);
    QCOMPARE(part[u"size"].toInt(), pdf.size());
    QCOMPARE(part[u"sha256"].toString(), hexSha256(pdf));
}

void TestSmtpSender::attachmentsKeepNamesAndTypes()
{
    // The content type follows the extension regardless of letter case (".TIFF" gives image/tiff),
    // and a name without an extension gets application/octet-stream.
    const QList<std::pair<QString, QString>> files = {
        {u"report.xls"_qs, u"application/vnd.ms-excel"_qs},
        {u"Сводный отчёт по нарушениям трудовой дисциплины сотрудников отдела продаж за предыдущий месяц.doc"_qs,
         u"application/msword"_qs},
#ifdef Q_OS_WIN
        {u"События «проходная» № 1; 50% (копия).csv"_qs, u"text/csv"_qs}, // no '"' in a Windows file name
#else
        {u"События \"проходная\" № 1; 50% (копия).csv"_qs, u"text/csv"_qs},
#endif
        {u"Табель.xml"_qs, u"application/xml"_qs},
        {u"Табель.html"_qs, u"text/html"_qs},
        {u"Архив отчёта.mhtml"_qs, u"application/x-mimearchive"_qs},
        {u"Снимок.TIFF"_qs, u"image/tiff"_qs},
        {u"Пустой.pdf"_qs, u"application/pdf"_qs},
        {u"без расширения"_qs, u"application/octet-stream"_qs},
    };
    QStringList paths;
    QStringList hashes;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // The content is the file name's UTF-8 repeated i+1 times, so each file differs in size
        // and hash; the first file holds "report.xls" once, 10 bytes. The file whose name starts
        // with the "Пустой" prefix stays empty to cover a zero-length attachment.
        const QByteArray bytes = files[i].first.startsWith(u"Пустой"_qs) ? QByteArray() : files[i].first.toUtf8().repeated(i + 1);
        paths << writeFile(files[i].first, bytes);
        hashes << hexSha256(bytes);
    }

    const QJsonObject letter = sendOne(settingsFor(u"plain"_qs), u"a@example.test"_qs, u"Вложения"_qs, paths);
    QVERIFY(!letter.isEmpty());
    QCOMPARE(letter[u"defects"].toArray().size(), 0);
    const QJsonArray parts = letter[u"parts"].toArray();
    QCOMPARE(parts.size(), files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QJsonObject part = parts[i].toObject();
        // Both encodings of the name must decode to the same text, including the long name, the
        // quotes and the semicolon.
        QCOMPARE(part[u"filename"].toString(), files[i].first);      // RFC 2231
        QCOMPARE(part[u"fallback_name"].toString(), files[i].first); // RFC 2047 in the content type
        QCOMPARE(part[u"content_type"].toString(), files[i].second);
        QCOMPARE(part[u"sha256"].toString(), hashes[i]);
    }
}

void TestSmtpSender::attachmentsOfEverySizeDecodeExactly()
{
    // Around a line (57 bytes), a group (3) and a block read from the file (57 * 8192).
    const QList<qsizetype> sizes = {1, 2, 3, 56, 57, 58, 114, 57 * 8192 - 1, 57 * 8192, 57 * 8192 + 1, 3 * 57 * 8192 + 29};
    QStringList paths;
    QStringList hashes;
    for (const qsizetype size : sizes) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 7919) ^ (i >> 9) ^ size);
        paths << writeFile(QStringLiteral("part-%1.bin").arg(size), bytes);
        hashes << hexSha256(bytes);
    }
    const QJsonObject letter = sendOne(settingsFor(u"plain"_qs), u"a@example.test"_qs, u"Размеры"_qs, paths);
    QVERIFY(!letter.isEmpty());
    QCOMPARE(letter[u"defects"].toArray().size(), 0);
    const QJsonArray parts = letter[u"parts"].toArray();
    QCOMPARE(parts.size(), sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        QCOMPARE(parts[i].toObject()[u"size"].toInteger(), sizes[i]);
        QCOMPARE(parts[i].toObject()[u"sha256"].toString(), hashes[i]);
    }
}

void TestSmtpSender::subjectRule_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("manualText");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("expected");

    const QString caller = QStringLiteral("Тестовое сообщение");
    QTest::newRow("caller's subject") << false << u"Ручная тема"_qs << caller << caller;
    // A manual subject is sent exactly as typed, blanks included, in place of the caller's.
    QTest::newRow("manual subject") << true << u"  Ручная тема "_qs << caller << u"  Ручная тема "_qs;
    // An empty manual field falls back to the caller's subject.
    QTest::newRow("manual but empty field") << true << QString() << caller << caller;
    const QString longSubject = QStringLiteral("Ежемесячный отчёт 😀 по учёту рабочего времени ").repeated(6);
    // Six repetitions with an emoji outgrow one header line, so the subject must survive folding
    // and encoding intact.
    QTest::newRow("long, beyond one line") << false << QString() << longSubject << longSubject;
    QTest::newRow("ASCII that looks encoded")
        << false << QString() << u"Report =?UTF-8?B?0J4=?= as is"_qs << u"Report =?UTF-8?B?0J4=?= as is"_qs;
    QTest::newRow("line break cannot add a header")
        << false << QString() << u"Отчёт\r\nBcc: evil@example.test"_qs << u"Отчёт  Bcc: evil@example.test"_qs;
}

void TestSmtpSender::subjectRule()
{
    QFETCH(bool, manual);
    QFETCH(QString, manualText);
    QFETCH(QString, subject);
    QFETCH(QString, expected);

    SmtpSettings s = settingsFor(u"plain"_qs);
    s.manualSubject = manual;
    s.manualSubjectText = manualText;
    const QJsonObject letter = sendOne(s, u"a@example.test"_qs, subject);
    QVERIFY(!letter.isEmpty());
    QCOMPARE(letter[u"subject"].toString(), expected);
    QCOMPARE(toStrings(letter[u"rcpt_tos"]), QStringList{u"a@example.test"_qs});
    QVERIFY(!toStrings(letter[u"header_names"]).contains(u"Bcc"_qs, Qt::CaseInsensitive));
    QCOMPARE(letter[u"defects"].toArray().size(), 0);
    // No attachments: an empty body and nothing else.
    const QJsonArray parts = letter[u"parts"].toArray();
    // Without attachments the letter is a single text/plain part of size 0.
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts[0].toObject()[u"content_type"].toString(), u"text/plain"_qs);
    QCOMPARE(parts[0].toObject()[u"size"].toInt(), 0);
}

void TestSmtpSender::failsWithOneLogLine_data()
{
    QTest::addColumn<QString>("listener");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("sendTo");
    QTest::addColumn<SendError::Reason>("reason");
    QTest::addColumn<QString>("causeHas");
    QTest::addColumn<bool>("dataAnswered");

    // Two recipients, so the single expected log line must name the whole address text.
    const QString to = QStringLiteral("a@example.test, b@example.test");
    using R = SendError::Reason;
    const QString refused = u"Не удалось соединиться с SMTP-сервером"_qs;
    const QString tls = u"Ошибка защищённого соединения (TLS) с SMTP-сервером"_qs;
    const QString timeout = u"Истекло время ожидания SMTP-сервера"_qs;
    QTest::newRow("wrong password") << u"plain_auth"_qs << u"password"_qs << to << R::Auth << u"ответ сервера: 535"_qs << false;
    QTest::newRow("wrong password over TLS") << u"tls"_qs << u"password"_qs << to << R::Auth << u"ответ сервера: 535"_qs << false;
    // The starttls listener requires a login; with noAuth the server answers 530, and that is
    // reported as a server reason rather than an authentication reason.
    QTest::newRow("no login where one is required")
        << u"starttls"_qs << u"noAuth"_qs << to << R::Server << u"ответ сервера: 530"_qs << false;
    QTest::newRow("unreachable host") << u"closed"_qs << QString() << to << R::Connect << refused << false;
    QTest::newRow("server without STARTTLS") << u"plain_auth"_qs << u"requireStartTls"_qs << to << R::Tls << tls << false;
    // On a third port a plain server gets STARTTLS, required: without it, no letter rather than one in clear.
    QTest::newRow("SSL on a third port, plain server") << u"plain_auth"_qs << u"ssl"_qs << to << R::Tls << tls << false;
    QTest::newRow("certificate not trusted") << u"tls"_qs << u"noCa"_qs << to << R::Tls << u"certificate"_qs << false;
    QTest::newRow("host name not in the certificate") << u"tls"_qs << u"byAddress"_qs << to << R::Tls << tls << false;
    QTest::newRow("server never greets") << u"stall_greeting"_qs << u"shortConnect"_qs << to << R::Timeout << timeout << false;
    QTest::newRow("server stops answering at DATA")
        << u"stall_data"_qs << u"shortStall"_qs << to << R::Timeout << timeout << true;
    // Only blanks and a comma: no address survives parsing, which the sender reports as a settings
    // error.
    QTest::newRow("no recipient") << u"plain"_qs << QString() << u" , "_qs << R::Settings
                                  << u"Неверные параметры отправки почты"_qs << false;
    QTest::newRow("no server") << u"plain"_qs << u"noHost"_qs << to << R::Settings << u"Неверные параметры"_qs << false;
    // Both addresses are on the shared sink's refuse list, so no RCPT is accepted.
    QTest::newRow("every address refused") << u"plain"_qs << QString() << u"left@example.test, gone@example.test"_qs << R::Server
                                           << u"ответ сервера: 550 5.1.1 Recipient address rejected"_qs << false;
}

void TestSmtpSender::failsWithOneLogLine()
{
    skipWhereWineDiffers();
    QFETCH(QString, listener);
    QFETCH(QString, change);
    QFETCH(QString, sendTo);
    QFETCH(SendError::Reason, reason);
    QFETCH(QString, causeHas);
    QFETCH(bool, dataAnswered);

    SmtpSettings s = settingsFor(listener);
    // Every row attempts a login, even on "plain", unless the change is "noAuth".
    s.noAuth = false;
    if (change == u"password")
        s.password = QStringLiteral("неверный");
    else if (change == u"noAuth")
        s.noAuth = true;
    else if (change == u"requireStartTls")
        s.ssl = true, s.startTlsPort = s.port;
    else if (change == u"ssl")
        s.ssl = true;
    else if (change == u"noCa")
        s.caCertFile.clear();
    else if (change == u"byAddress")
        s.host = QStringLiteral("127.0.0.1");
    else if (change == u"shortConnect")
        s.connectTimeoutMs = 1000;
    else if (change == u"shortStall")
        s.stallTimeoutSeconds = 2;
    else if (change == u"noHost")
        s.host = QStringLiteral("  ");

    const qsizetype lettersBefore = m_sink->letters().size();
    const QStringList authBefore = m_sink->authLog();
    QStringList log;
    QElapsedTimer timer;
    timer.start();
    const mail::SendOutcome got = mail::sendEmail(s, sendTo, u"Тема"_qs, {}, [&](const QString& l) { log << l; });
    QVERIFY(!got.sent);
    // Exactly one line: the fixed wording followed by the raw sendTo text, blanks included.
    QCOMPARE(log, QStringList{QStringLiteral("Ошибка отправки Email на адреса ") + sendTo});
    QCOMPARE(got.reason, reason);
    QCOMPARE(got.dataAnswered, dataAnswered);
    QVERIFY2(got.cause.contains(causeHas), qPrintable(got.cause));
    // Skipped when the password is empty, since every string contains the empty string.
    QVERIFY2(s.password.isEmpty() || !got.cause.contains(s.password), qPrintable(got.cause));
    // The stalling rows shorten the connect timeout to 1 s or the stall timeout to 2 s, so 8 s
    // bounds every row.
    QVERIFY2(timer.elapsed() < 8000, "a stalled server held the sender too long");
    QCOMPARE(m_sink->letters().size(), lettersBefore);
    // For the two rows that must insist on TLS, an unchanged auth log shows that no AUTH attempt
    // reached the plain server.
    if (change == u"requireStartTls" || change == u"ssl")
        QCOMPARE(m_sink->authLog(), authBefore); // no password went out in clear
}

void TestSmtpSender::cancelledByClosingWindow()
{
    int polls = 0;
    // The first hook counts calls from the sender's wait; the second asks to cancel once five
    // calls have been seen.
    soap::setTransferHooks({[&] { ++polls; }, [&] { return polls >= 5; }});
    SmtpSettings s = settingsFor(u"stall_greeting"_qs);
    QStringList log;
    QElapsedTimer timer;
    timer.start();
    const mail::SendOutcome got = mail::sendEmail(s, u"a@example.test"_qs, u"Тема"_qs, {}, [&](const QString& l) { log << l; });
    QVERIFY(!got.sent);
    QCOMPARE(got.reason, SendError::Reason::Cancelled);
    // A cancellation still writes exactly one failure line.
    QCOMPARE(log.size(), 1);
    // The window got its events handled while the sender waited, and the close did not wait for
    // the 10 s connect time-out.
    QVERIFY(polls >= 5);
    QVERIFY(timer.elapsed() < 5000);
}

void TestSmtpSender::cancelMidLetterDeliversNothing()
{
    // 40 MiB takes longer than 300 ms to send, so the cancel hook fires while the attachment is
    // still being sent.
    const QString big = writeFile(u"Большой.pdf"_qs, QByteArray(40 * 1024 * 1024, 'x'));
    QElapsedTimer timer;
    timer.start();
    soap::setTransferHooks({[] {}, [&] { return timer.elapsed() > 300; }});
    const qsizetype before = m_sink->letters().size();
    QStringList log;
    const mail::SendOutcome got =
        mail::sendEmail(settingsFor(u"plain"_qs), u"a@example.test"_qs, u"Тема"_qs, {big}, [&](const QString& l) { log << l; });
    QVERIFY(!got.sent);
    QCOMPARE(got.reason, SendError::Reason::Cancelled);
    QCOMPARE(log.size(), 1);
    QVERIFY(timer.elapsed() < 5000);
    // The server must see a broken connection, not the end of a cut-off letter.
    QTest::qWait(500);
    QCOMPARE(m_sink->letters().size(), before);
}

void TestSmtpSender::windowLiveWhileServerHoldsVerdict()
{
    // The server takes the whole letter and then never answers: libcurl waits in a blocking call.
    QElapsedTimer timer;
    timer.start();
    qint64 lastEvents = 0;
    qint64 longestGap = 0;
    // Records the longest interval between two calls of the first hook; the second hook cancels
    // after 2.5 s.
    soap::setTransferHooks({[&] {
                                longestGap = qMax(longestGap, timer.elapsed() - lastEvents);
                                lastEvents = timer.elapsed();
                            },
                            [&] { return timer.elapsed() > 2500; }});
    QStringList log;
    const mail::SendOutcome got =
        mail::sendEmail(settingsFor(u"stall_data"_qs), u"a@example.test"_qs, u"Тема"_qs, {}, [&](const QString& l) { log << l; });
    QVERIFY(!got.sent);
    QCOMPARE(got.reason, SendError::Reason::Cancelled);
    QCOMPARE(log.size(), 1);
    QVERIFY2(timer.elapsed() < 5000, "the close waited for the server's 60 s");
    // Events must be handled at least every 1.5 s, even while the sender waits on the server's
    // silence after DATA.
    QVERIFY2(longestGap <= 1500, qPrintable(QStringLiteral("no events for %1 ms").arg(longestGap)));
}

// A connection that drops before MAIL leaves the letter unsent; one that drops after the server
// answered DATA may have delivered it, and the failure says so.
void TestSmtpSender::tellsWhetherTheServerHadAnsweredData_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("dataAnswered");
    QTest::newRow("before MAIL") << QStringLiteral("smtp:MAIL") << false;
    QTest::newRow("after DATA") << QStringLiteral("smtp:DATA") << true;
}

void TestSmtpSender::tellsWhetherTheServerHadAnsweredData()
{
    QFETCH(QString, operation);
    QFETCH(bool, dataAnswered);
    testsupport::Simulator sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // The simulator drops the connection once (count 1) at the named SMTP step, so only the first
    // send below meets the fault.
    QVERIFY(sim.control({{QStringLiteral("fault"), QJsonObject{{QStringLiteral("operation"), operation},
                                                               {QStringLiteral("kind"), QStringLiteral("drop")},
                                                               {QStringLiteral("count"), 1}}}}));
    SmtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = sim.smtpPlainPort();
    s.login = QStringLiteral("reports@telvarix.example");
    s.noAuth = true;
    try {
        // mail::send reports failure by throwing SendError; sendEmail, used everywhere else,
        // returns a SendOutcome.
        mail::send(s, QStringLiteral("boss@telvarix.example"), QStringLiteral("Отчеты"), {});
        QFAIL("the dropped connection was not noticed");
    } catch (const mail::SendError& e) {
        QCOMPARE(e.dataAnswered(), dataAnswered);
        QCOMPARE(int(e.reason()), int(mail::SendError::Reason::Server));
    }
    // The simulator keeps a letter only when the drop came after DATA was answered.
    QCOMPARE(sim.mailFiles().size(), dataAnswered ? 1 : 0);
    const mail::SendOutcome again =
        mail::sendEmail(s, QStringLiteral("boss@telvarix.example"), QStringLiteral("Отчеты"), {}, [](const QString&) {});
    QVERIFY(again.sent);
    QVERIFY(!again.dataAnswered);
}

void TestSmtpSender::refusedAddresses_data()
{
    QTest::addColumn<QString>("sendTo");
    QTest::addColumn<QStringList>("accepted");
    QTest::addColumn<QStringList>("refused");

    QTest::newRow("one of two refused") << u"left@example.test, b@example.test"_qs << QStringList{u"b@example.test"_qs}
                                        << QStringList{u"left@example.test"_qs};
    // The refuse list is lower case, yet GONE@ is refused, and it is reported in the case it was
    // given.
    QTest::newRow("refused in the middle, any letter case")
        << u"a@example.test, Иван <GONE@example.test>, c@example.test"_qs
        << QStringList{u"a@example.test"_qs, u"c@example.test"_qs} << QStringList{u"GONE@example.test"_qs};
    QTest::newRow("none refused") << u"a@example.test, b@example.test"_qs
                                  << QStringList{u"a@example.test"_qs, u"b@example.test"_qs} << QStringList{};
    // No letter goes, and still every refused address is told.
    QTest::newRow("the only one refused") << u"gone@example.test"_qs << QStringList{} << QStringList{u"gone@example.test"_qs};
    QTest::newRow("every one refused") << u"left@example.test, gone@example.test"_qs << QStringList{}
                                       << QStringList{u"left@example.test"_qs, u"gone@example.test"_qs};
}

void TestSmtpSender::refusedAddresses()
{
    QFETCH(QString, sendTo);
    QFETCH(QStringList, accepted);
    QFETCH(QStringList, refused);

    const qsizetype before = m_sink->letters().size();
    QStringList log;
    const mail::SendOutcome got =
        mail::sendEmail(settingsFor(u"plain_auth"_qs), sendTo, u"Тема"_qs, {}, [&](const QString& l) { log << l; });
    // The letter goes exactly when at least one address was accepted.
    QCOMPARE(got.sent, !accepted.isEmpty());
    if (got.sent) {
        QVERIFY(log.isEmpty());
        QVERIFY2(got.reply.startsWith(u"250"), qPrintable(got.reply)); // the letter's reply, not an address's
    } else {
        // The same wording that failsWithOneLogLine checks literally.
        QCOMPARE(log, QStringList{mail::failureLine(sendTo)});
    }
    QCOMPARE(got.accepted, accepted);
    QStringList refusedAddresses;
    for (const mail::RefusedAddress& r : got.refused) {
        refusedAddresses << r.address;
        QCOMPARE(r.reply, u"550 5.1.1 Recipient address rejected"_qs);
    }
    QCOMPARE(refusedAddresses, refused);
    const QList<QJsonObject> letters = m_sink->letters();
    // Nothing reaches the sink when every address was refused, and the sent letter lists only the
    // accepted addresses.
    QCOMPARE(letters.size(), before + (got.sent ? 1 : 0));
    if (got.sent)
        QCOMPARE(toStrings(letters.last()[u"rcpt_tos"]), accepted);
}

void TestSmtpSender::announcedSize_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("limit");

    QTest::newRow("among other keywords") << QByteArray("250-sink.test\n250-SIZE 4000000\n250-8BITMIME\n250 HELP\n")
                                          << qint64(4000000);
    // The keyword may be on the final "250 " line and lines may end in CR LF.
    QTest::newRow("last line, CR LF") << QByteArray("250-sink.test\r\n250 SIZE 35882577\r\n") << qint64(35882577);
    QTest::newRow("lower case") << QByteArray("250-x\n250 size 1000\n") << qint64(1000);
    QTest::newRow("no limit given") << QByteArray("250-x\n250 SIZE\n") << qint64(0);
    QTest::newRow("zero means none") << QByteArray("250-x\n250 SIZE 0\n") << qint64(0);
    QTest::newRow("not announced") << QByteArray("250-x\n250 8BITMIME\n") << qint64(0);
    // Only the exact keyword SIZE counts, in either letter case. A missing, zero, non-numeric or
    // absent value, or an empty reply, all give 0.
    QTest::newRow("another keyword") << QByteArray("250-x\n250 SIZEX 10\n") << qint64(0);
    QTest::newRow("not a number") << QByteArray("250 SIZE lots\n") << qint64(0);
    QTest::newRow("empty") << QByteArray() << qint64(0);
}

void TestSmtpSender::announcedSize()
{
    QFETCH(QByteArray, reply);
    QFETCH(qint64, limit);
    QCOMPARE(mail::announcedSize(reply), limit);
}

void TestSmtpSender::sizeLimitAndLetterBound_data()
{
    QTest::addColumn<QString>("listener");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QList<qsizetype>>("sizes");

    QTest::newRow("plain, no attachment, no body") << u"plain"_qs << QString() << QList<qsizetype>{};
    QTest::newRow("STARTTLS, one file") << u"starttls"_qs << QString() << QList<qsizetype>{300000};
    QTest::newRow("implicit TLS, body and files")
        << u"tls"_qs << u"Не удалось подготовить отчеты:\r\nОтчет — ошибка"_qs.repeated(20) << QList<qsizetype>{1, 57, 100000};
}

void TestSmtpSender::sizeLimitAndLetterBound()
{
    QFETCH(QString, listener);
    QFETCH(QString, body);
    QFETCH(QList<qsizetype>, sizes);

    // A fresh sink for each row, limited to 4000000 bytes. The shared sink is left alone, and
    // quits() starts from zero.
    SmtpSink limited(SmtpSink::Options{.sizeLimit = 4000000});
    QVERIFY2(limited.started(), qPrintable(limited.error()));
    SmtpSettings s = settingsFor(listener);
    // The port, CA file and startTlsPort are replaced with the new sink's, since settingsFor took
    // them from the shared sink.
    s.port = limited.port(listener);
    s.caCertFile = limited.caFile();
    s.startTlsPort = limited.port(u"starttls"_qs);
    // Asked without logging in, after STARTTLS where that applies, and the session ended politely.
    QCOMPARE(mail::serverSizeLimit(s), qint64(4000000));
    // serverSizeLimit ran one session of its own and ended it with QUIT.
    QCOMPARE(limited.quits(), 1);

    QStringList paths;
    for (qsizetype i = 0; i < sizes.size(); ++i)
        paths << writeFile(QStringLiteral("Отчет №%1 за декабрь.pdf").arg(i), QByteArray(sizes[i], char('a' + i)));
    // The bound is computed from the same recipients, subject, files and body as the send that
    // follows.
    const qint64 bound =
        mail::letterSizeBound(s, u"Иван <a@example.test>, b@example.test"_qs, u"Отчеты за «декабрь»"_qs, paths, body);
    QStringList log;
    const mail::SendOutcome got = mail::sendEmail(
        s, u"Иван <a@example.test>, b@example.test"_qs, u"Отчеты за «декабрь»"_qs, paths, [&](const QString& l) { log << l; },
        body);
    QVERIFY2(got.sent, qPrintable(got.cause));
    const QList<QJsonObject> letters = limited.letters();
    QCOMPARE(letters.size(), 1);
    const qint64 actual = letters.first()[u"size"].toInteger();
    // Above the letter, but by little: a few hundred bytes a part.
    QVERIFY2(bound >= actual, qPrintable(QStringLiteral("bound %1 < letter %2").arg(bound).arg(actual)));
    // The slack is 1024 bytes plus 400 for each file and one more part; for three files, 1024 +
    // 400 * 4 = 2624.
    QVERIFY2(bound - actual < 1024 + 400 * (sizes.size() + 1),
             qPrintable(QStringLiteral("bound %1, letter %2").arg(bound).arg(actual)));
    if (!body.isEmpty()) {
        const QJsonArray parts = letters.first()[u"parts"].toArray();
        // The body arrives as the first part's text, unchanged.
        QCOMPARE(parts.first().toObject()[u"text"].toString(), body);
    }
}

QTEST_GUILESS_MAIN(TestSmtpSender)
#include "tst_SmtpSender.moc"
