// The failure notice of an unattended run against the loopback SMTP sink: sent, refused, and cut
// by a close request while the server keeps silent.
#include <memory>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

#include "../mail/SmtpSink.h"
#include "automatic/FailureNotice.h"
#include "mail/SettingsValue.h"

using namespace Qt::StringLiterals;
using testsupport::SmtpSink;

// Runs two data-driven checks of the failure notice: which exit statuses call for one, and what
// sending it does against the sink's plain, refusing and silent listeners.
class TestFailureNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dueFor_data();
    void dueFor();
    void sends_data();
    void sends();

private:
    // Created once in initTestCase and shared by every row, so its letters pile up; each send
    // compares against the count taken just before it.
    std::unique_ptr<SmtpSink> m_sink;
};

void TestFailureNotice::initTestCase()
{
    // Started once, with no certificates; each row of sends() picks one of its listeners by name
    // through port().
    m_sink = std::make_unique<SmtpSink>(SmtpSink::Options{.certs = false, .stall = true});
    QVERIFY2(m_sink->started(), qPrintable(m_sink->error()));
}

void TestFailureNotice::dueFor_data()
{
    // Only the three failing exits ask for a notice: a completed or interrupted run, or one that
    // found another run already holding the work, sends none.
    QTest::addColumn<automatic::AutoExit>("status");
    QTest::addColumn<bool>("due");
    QTest::newRow("completed") << automatic::AutoExit::Completed << false;
    QTest::newRow("interrupted") << automatic::AutoExit::Interrupted << false;
    QTest::newRow("held by another run") << automatic::AutoExit::AlreadyRunning << false;
    QTest::newRow("no connection") << automatic::AutoExit::NoConnection << true;
    QTest::newRow("run failed") << automatic::AutoExit::RunFailed << true;
    QTest::newRow("watchdog") << automatic::AutoExit::Watchdog << true;
}

void TestFailureNotice::dueFor()
{
    QFETCH(automatic::AutoExit, status);
    QFETCH(bool, due);
    QCOMPARE(automatic::noticeDue(status), due);
}

void TestFailureNotice::sends_data()
{
    QTest::addColumn<QString>("listener");
    QTest::addColumn<int>("closeAfterMs"); // -1: no close request
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("cause");

    QTest::newRow("sent") << u"plain"_s << -1 << true << false << QString();
    // Nothing accepts on the closed listener, so the failure carries the connect cause and nothing
    // is cut.
    QTest::newRow("refused") << u"closed"_s << -1 << false << false << u"Не удалось соединиться с SMTP-сервером"_s;
    // The listener takes the connection but never greets; after 300 ms the close request ends the
    // wait, so the result is cut and its cause is the interruption.
    QTest::newRow("cut while the server is silent") << u"stall_greeting"_s << 300 << false << true << u"Отправка прервана"_s;
}

void TestFailureNotice::sends()
{
    QFETCH(QString, listener);
    QFETCH(int, closeAfterMs);
    QFETCH(bool, sent);
    QFETCH(bool, cut);
    QFETCH(QString, cause);

    settings::SettingsData data;
    // Padded with spaces: the sent row passes only if smtpSettings tolerates them.
    data.smtpServerUrl = u" 127.0.0.1 "_s;
    data.smtpPort = m_sink->port(listener);
    data.noAuth = true;
    data.smtpPass.clear();
    // The run's own subject setting never replaces the notice's.
    data.letterSubjectBool = true;
    data.letterSubject = u"Отчеты"_s;
    automatic::FailureNotice notice;
    notice.adminEmail = u"admin@example.test"_s;
    notice.templateName = u"Ежедневная"_s;
    notice.logLines = {u"Режим автоматического запуска"_s, u"Нет подключения к серверу TLX или RS"_s};
    notice.causes = {u"Нет подключения к серверу TLX или RS: отказано в соединении"_s};

    // Counted before the send because the shared sink still holds the letters of earlier rows.
    const qsizetype before = m_sink->letters().size();
    QElapsedTimer sinceStart;
    sinceStart.start();
    // The first lambda is polled as the close request: with closeAfterMs at -1 it stays false,
    // otherwise it turns true once that many milliseconds have passed. The second returns the text
    // as given, so the failure is compared unmasked.
    const automatic::NoticeResult result = automatic::sendFailureNotice(
        mail::smtpSettings(data), notice, [&] { return closeAfterMs >= 0 && sinceStart.elapsed() > closeAfterMs; },
        [](const QString& text) { return text; });

    QCOMPARE(result.cut, cut);
    // An empty failure text is how a sent notice is told.
    QCOMPARE(result.failure.isEmpty(), sent);
    if (!sent)
        QVERIFY2(result.failure.startsWith(u"Ошибка отправки Email на адреса admin@example.test: "_s + cause),
                 qPrintable(result.failure));
    const QList<QJsonObject> letters = m_sink->letters();
    QCOMPARE(letters.size(), before + (sent ? 1 : 0));
    if (sent) {
        const QJsonObject letter = letters.last();
        // The subject is built from the template name alone, though letterSubject was set above.
        QCOMPARE(letter[u"subject"].toString(), u"Ошибка автоматической отправки отчетов Telvarix: Ежедневная"_s);
        // The log, a blank line, then the causes.
        QCOMPARE(letter[u"parts"].toArray().first().toObject()[u"text"].toString(),
                 u"Режим автоматического запуска\r\nНет подключения к серверу TLX или RS\r\n\r\n"
                 "Нет подключения к серверу TLX или RS: отказано в соединении"_s);
    }
}

QTEST_GUILESS_MAIN(TestFailureNotice)
#include "tst_FailureNotice.moc"
