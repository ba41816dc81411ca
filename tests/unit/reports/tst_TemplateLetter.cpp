// A template's own letter through a whole run against the simulator and its SMTP sink: the
// subject naming the period, the text, and recipients who do not see each other.
#include <QtTest>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "mail/SmtpSender.h"
#include "reports/Connection.h"
#include "reports/MailingRun.h"
#include "tests/support/Simulator.h"

using namespace Qt::StringLiterals;

namespace {

// Every message is dropped except a failure, which goes to the test log as a warning, so a failed
// connect still shows its text and cause.
struct QuietConnectView : reports::ConnectView
{
    void setDbVersionText(const QString&) override {}
    void setReportsVersionText(const QString&) override {}
    void showInfo(const QString&) override {}
    void showFailure(const QString& text, const QString& cause) override { qWarning() << text << cause; }
    void letEventsRun() override {}
};

// The run's view: a template, the sink's SMTP settings, and the log.
class SinkRunView : public reports::RunView
{
public:
    reports::RunTemplate t;
    mail::SmtpSettings settings;
    QStringList lines;

    // The SMTP log callback in sendEmail appends to the same list, so one failure message shows
    // the run's lines and the mail session's lines in their order.
    void log(const QString& line) override { lines << line; }
    void letEventsRun() override {}
    // The connection is reported as already up; the real link to the simulator is made in run()
    // before MailingRun is built.
    bool isConnected() override { return true; }
    bool connect() override { return true; }
    // Returns a copy of t, so a test sets every template field before calling run().
    reports::RunTemplate snapshot() override { return t; }
    void clearAbort() override {}
    // Neither abort nor close is ever asked for, so the run goes on to its end.
    bool abortRequested() override { return false; }
    bool closeRequested() override { return false; }
    mail::SendOutcome sendEmail(const QString& sendTo, const QString& subject, const QStringList& files, const QString& body,
                                bool, const mail::LetterForm& form) override
    {
        // The real sender is used with the sink's settings; the unnamed bool argument is ignored
        // here.
        return mail::sendEmail(
            settings, sendTo, subject, files, [this](const QString& l) { lines << l; }, body, form);
    }
    qint64 letterLimit() override { return 0; }
    qint64 letterOverhead(const QString& sendTo, const QString& subject, const QString& body,
                          const mail::LetterForm& form) override
    {
        // Uses the same settings that sendEmail sends with.
        return mail::letterOverheadBound(settings, sendTo, subject, body, form);
    }
    void showProgress(const QString&, int, int) override {}
    void finishProgress(const QString&) override {}
};

// The header block of a raw message, continuation lines unfolded.
QStringList headerLines(const QByteArray& raw)
{
    // When there is no blank line indexOf gives -1 and left(-1) returns the whole array, so a
    // message without a body is read as all header.
    const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
    QByteArray unfolded = head;
    // A CRLF followed by a space or tab starts a continuation line; replacing the pair with one
    // space turns "Subject: a\r\n b" into "Subject: a b".
    unfolded.replace("\r\n ", " ").replace("\r\n\t", " ");
    QStringList lines;
    // Splitting on '\n' leaves a trailing '\r' on each line, which trimmed() removes.
    for (const QByteArray& line : unfolded.split('\n'))
        lines << QString::fromUtf8(line.trimmed());
    return lines;
}

// The Subject header with its RFC 2047 encoded words decoded.
QString decodedSubject(const QByteArray& raw)
{
    for (const QString& line : headerLines(raw)) {
        if (!line.startsWith(u"Subject: "_s, Qt::CaseInsensitive))
            continue;
        // Only base64 UTF-8 encoded words match; any other encoded word stays in the result as it
        // is.
        static const QRegularExpression word(u"=\\?UTF-8\\?B\\?([^?]*)\\?="_s, QRegularExpression::CaseInsensitiveOption);
        // Skips the nine characters of "Subject: ".
        QString value = line.mid(9);
        QByteArray bytes;
        qsizetype at = 0;
        QString out;
        // Bytes of adjacent encoded words are joined before decoding, so a UTF-8 character split
        // across two words comes out whole, and blank text between words is dropped.
        for (auto it = word.globalMatch(value); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString between = value.mid(at, m.capturedStart() - at);
            // Text that is not blank ends the run of joined words: the bytes gathered so far are
            // decoded, then the text is kept.
            if (!between.trimmed().isEmpty()) {
                out += QString::fromUtf8(bytes) + between;
                bytes.clear();
            }
            bytes += QByteArray::fromBase64(m.captured(1).toLatin1());
            at = m.capturedEnd();
        }
        // Decodes the last run of bytes and keeps whatever follows the last encoded word.
        return out + QString::fromUtf8(bytes) + value.mid(at);
    }
    // A message with no Subject line gives an empty string.
    return QString();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // An unreadable file gives an empty array, so the checks that follow fail instead of the test
    // crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// One simulator serves the whole test case, and reports are written into one temporary folder.
class TestTemplateLetter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void subjectNamesThePeriod();
    void blindCopiesShowNoRecipient();

private:
    reports::RunOutcome run(SinkRunView& view, const QDateTime& at);

    testsupport::Simulator m_sim;
    QTemporaryDir m_reports;
};

void TestTemplateLetter::initTestCase()
{
    // A simulator that fails to start fails initTestCase, and then no test function runs.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
    QVERIFY(m_reports.isValid());
}

void TestTemplateLetter::init()
{
    // Each test starts from a reset simulator; the mail sink still keeps earlier letters, so tests
    // count its files before sending.
    QVERIFY(m_sim.control({{u"reset"_s, true}}));
}

reports::RunOutcome TestTemplateLetter::run(SinkRunView& view, const QDateTime& at)
{
    view.settings.host = u"localhost"_s;
    // The simulator's TLS port and its CA certificate, so the letter goes over an encrypted
    // session the sink accepts.
    view.settings.port = m_sim.smtpTlsPort();
    view.settings.ssl = true;
    view.settings.login = m_sim.smtpLogin();
    view.settings.password = m_sim.smtpPassword();
    view.settings.caCertFile = m_sim.caCert();
    // The shared manual subject is on: a template's own subject still wins.
    view.settings.manualSubject = true;
    view.settings.manualSubjectText = u"Общая тема"_s;
    view.t.action = u"0"_s;
    view.t.format = u"PDF"_s;
    view.t.extension = u"pdf"_s;
    reports::Connection link;
    QuietConnectView connectView;
    // qFatal ends the whole test program, since without the connection no test can run.
    if (!link.Connect({m_sim.acsAddress(), m_sim.acsLogin(), m_sim.acsPassword(), QString(), m_sim.caCert()}, connectView))
        qFatal("connect: %s", qPrintable(link.lastError()));
    reports::MailingRun mailing(link, view, link.CurrentReportInfos, m_reports.path());
    // The run reads this fixed time instead of the wall clock, so the period in the letter depends
    // only on at.
    mailing.clock = [at] { return at; };
    return mailing.SubscribeExec(u"Табели"_s);
}

void TestTemplateLetter::subjectNamesThePeriod()
{
    SinkRunView view;
    // The last entry fails: the list of what is missing follows the text.
    view.t.entries = {u"Табель Т-13/Табель"_s, u"Системные события/Все события"_s, u"Рабочий график/Нет такого"_s};
    // With the clock at 1 December 2026 the previous month is November, hence the subject "Табель
    // за ноябрь 2026".
    view.t.monthCode = u"1"_s; // "Предыдущий месяц"
    // The event report's period comes out as 30.11.2026, the day before the clock's date, as the
    // body check shows.
    view.t.eventCode = u"1"_s;
    view.t.recipients = {u"head@example.test"_s};
    view.t.letter = {u"Табель {период}"_s, u"Добрый день.\n\n{отчеты}\n{неясно}"_s, false};
    const qsizetype lettersBefore = m_sim.mailFiles().size();
    const reports::RunOutcome outcome = run(view, QDateTime(QDate(2026, 12, 1), QTime(6, 0)));
    QVERIFY2(outcome.letterSent, qPrintable(view.lines.join(u'\n')));
    const QStringList mails = m_sim.mailFiles();
    QCOMPARE(mails.size(), lettersBefore + 1);
    const QByteArray raw = readAll(mails.last());
    // The template's own subject replaces the shared manual subject set in run().
    QCOMPARE(decodedSubject(raw), u"Табель за ноябрь 2026"_s);
    QVERIFY(headerLines(raw).contains(u"To: head@example.test"_s));

    // The text is the first part, before the attachments, each report with its own period.
    const qsizetype text = raw.indexOf("Content-Type: text/plain; charset=UTF-8");
    const qsizetype attachment = raw.indexOf("Content-Disposition: attachment");
    QVERIFY(text > 0 && attachment > text);
    QByteArray part = raw.mid(text, attachment - text);
    part = part.mid(part.indexOf("\r\n\r\n") + 4);
    part.replace("=\r\n", "");
    const QString body = QString::fromUtf8(QByteArray::fromPercentEncoding(part, '='));
    QVERIFY2(body.startsWith(u"Добрый день.\r\n\r\nТабель Т-13/Табель за ноябрь 2026\r\nСистемные события/Все события за "
                             "30.11.2026\r\n"_s),
             qPrintable(body));
    QVERIFY(!body.contains(u"{неясно}"_s));
    // The unknown placeholder is removed and its line is left empty, so the missing list follows
    // after blank lines.
    QVERIFY2(body.contains(u"30.11.2026\r\n\r\n\r\nНе удалось подготовить отчеты:\r\nРабочий график/Нет такого — "_s),
             qPrintable(body));
    QVERIFY(view.lines.contains(u"Неизвестная подстановка в письме шаблона пропущена: {неясно}"_s));
}

void TestTemplateLetter::blindCopiesShowNoRecipient()
{
    const QStringList recipients{u"first@example.test"_s, u"refused@example.test"_s, u"third@example.test"_s};
    // The sink is told to refuse the second address only.
    QVERIFY(m_sim.control({{u"set"_s, QJsonObject{{u"smtp_refuse"_s, QJsonArray{recipients.at(1)}}}}}));
    SinkRunView view;
    view.t.entries = {u"Опоздания за месяц/Бухгалтерия"_s};
    view.t.monthCode = u"0"_s;
    view.t.eventCode = u"0"_s;
    view.t.recipients = recipients;
    view.t.letter.blindCopies = true;
    // The sink keeps what earlier tests sent.
    const qsizetype lettersBefore = m_sim.mailFiles().size();
    // The wall clock is enough here: this letter's period is not checked.
    const reports::RunOutcome outcome = run(view, QDateTime::currentDateTime());

    QVERIFY2(outcome.letterSent, qPrintable(view.lines.join(u'\n')));
    // The accepted addresses keep the order of the recipient list, with the refused one left out.
    QCOMPARE(outcome.accepted, (QStringList{recipients.at(0), recipients.at(2)}));
    QCOMPARE(outcome.refused.size(), 1);
    QCOMPARE(outcome.refused.first().address, recipients.at(1));
    const QList<QJsonObject> data = m_sim.journal(u"smtp"_s, u"DATA"_s);
    QCOMPARE(data.size(), lettersBefore + 1);
    // The recipient list the sink recorded for the last DATA command holds only the two accepted
    // addresses.
    QCOMPARE(data.last().value(u"params"_s).toArray().at(1).toArray().at(1).toArray(),
             (QJsonArray{recipients.at(0), recipients.at(2)}));

    const QStringList mails = m_sim.mailFiles();
    QCOMPARE(mails.size(), lettersBefore + 1);
    const QByteArray raw = readAll(mails.last());
    // With blind copies no address appears anywhere in the raw message, headers included.
    QVERIFY(headerLines(raw).contains(u"To: undisclosed-recipients:;"_s));
    for (const QString& address : recipients)
        QVERIFY2(!raw.contains(address.toUtf8()), qPrintable(address));
    // Without an own subject the shared manual one stays.
    QCOMPARE(decodedSubject(raw), u"Общая тема"_s);
}

QTEST_GUILESS_MAIN(TestTemplateLetter)
#include "tst_TemplateLetter.moc"
