// Waiting for a server that is down: the schedule of waits, its deadline beside the watchdog, the
// loop that runs the attempts, and which failures are worth a wait.
#include <QTest>

#include "mail/SmtpSender.h"
#include "reports/Causes.h"
#include "reports/RetryPolicy.h"
#include "soap/Errors.h"

using namespace Qt::StringLiterals;

namespace {

// Time passes only by waiting, so a test of minutes takes none.
class FakeWaiter : public reports::RetryWaiter
{
public:
    qint64 now = 0;
    int closeAfterWaits = -1; // a close ends this wait
    QList<int> waits;
    qint64 elapsedMs() const override { return now; }
    bool wait(int seconds) override
    {
        waits.append(seconds);
        now += seconds * 1000LL;
        return closeAfterWaits < 0 || waits.size() <= closeAfterWaits;
    }
};

using Kind = soap::TransportError::Kind;

} // namespace

class TestRetryPolicy : public QObject
{
    Q_OBJECT

private slots:
    void connectionWaitsUntilTheDeadline_data()
    {
        QTest::addColumn<qint64>("attemptMs"); // how long each failing attempt takes
        QTest::addColumn<int>("retryMinutes");
        QTest::addColumn<QList<int>>("waits");
        QTest::newRow("five minutes, quick failures") << qint64(0) << 5 << QList<int>{15, 30, 60, 60, 60, 60};
        QTest::newRow("one minute") << qint64(0) << 1 << QList<int>{15, 30};
        QTest::newRow("slow failures use the time up") << qint64(20000) << 2 << QList<int>{15, 30};
        QTest::newRow("0 keeps one attempt") << qint64(0) << 0 << QList<int>{};
    }
    void connectionWaitsUntilTheDeadline()
    {
        QFETCH(qint64, attemptMs);
        QFETCH(int, retryMinutes);
        QFETCH(QList<int>, waits);
        FakeWaiter waiter;
        QList<int> announced;
        const reports::RetryOutcome outcome = reports::runWithRetries(
            reports::RetrySchedule::connection(reports::retryDeadlineMs(retryMinutes, 600000)), &waiter,
            [&] {
                waiter.now += attemptMs;
                return reports::AttemptResult::WorthWaiting;
            },
            [&](int seconds, int next) {
                announced.append(seconds);
                QCOMPARE(next, announced.size() + 1); // the attempt that follows the wait
            });
        QCOMPARE(waiter.waits, waits);
        QCOMPARE(announced, waits);
        QCOMPARE(outcome.attempts, waits.size() + 1);
        QCOMPARE(outcome.last, reports::AttemptResult::WorthWaiting);
        // No attempt starts after the deadline.
        QVERIFY(waiter.now - attemptMs <= reports::retryDeadlineMs(retryMinutes, 600000));
    }

    void deadlineLeavesTheWatchdogItsMinute_data()
    {
        QTest::addColumn<int>("retryMinutes");
        QTest::addColumn<int>("watchdogMinutes");
        QTest::addColumn<qint64>("deadlineMs");
        QTest::newRow("below the watchdog") << 5 << 10 << qint64(5 * 60000);
        QTest::newRow("just below") << 9 << 10 << qint64(9 * 60000);
        QTest::newRow("equal") << 10 << 10 << qint64(9 * 60000);
        QTest::newRow("above") << 30 << 10 << qint64(9 * 60000);
        QTest::newRow("one-minute watchdog") << 5 << 1 << qint64(0);
        QTest::newRow("off") << 0 << 10 << qint64(0);
    }
    void deadlineLeavesTheWatchdogItsMinute()
    {
        QFETCH(int, retryMinutes);
        QFETCH(int, watchdogMinutes);
        QFETCH(qint64, deadlineMs);
        QCOMPARE(reports::retryDeadlineMs(retryMinutes, watchdogMinutes * 60000LL), deadlineMs);
    }

    void entryIsTriedThreeTimesAtMost()
    {
        FakeWaiter waiter;
        int tries = 0;
        const reports::RetryOutcome outcome = reports::runWithRetries(
            reports::RetrySchedule::entry(), &waiter,
            [&] {
                ++tries;
                return reports::AttemptResult::WorthWaiting;
            },
            [](int, int) {});
        QCOMPARE(tries, 3);
        QCOMPARE(outcome.attempts, 3);
        QCOMPARE(waiter.waits, (QList<int>{10, 30}));
    }

    void stopsAtSuccessAtAFinalFailureAndAtAClose()
    {
        FakeWaiter waiter;
        int tries = 0;
        const auto secondSucceeds = [&] {
            return ++tries == 2 ? reports::AttemptResult::Done : reports::AttemptResult::WorthWaiting;
        };
        QCOMPARE(reports::runWithRetries(reports::RetrySchedule::connection(300000), &waiter, secondSucceeds, [](int, int) {})
                     .attempts,
                 2);

        // A person at the window: one attempt, no wait.
        tries = 0;
        const reports::RetryOutcome atWindow =
            reports::runWithRetries(reports::RetrySchedule::connection(300000), nullptr, secondSucceeds, [](int, int) {});
        QCOMPARE(atWindow.attempts, 1);
        QCOMPARE(atWindow.last, reports::AttemptResult::WorthWaiting);

        FakeWaiter closing;
        closing.closeAfterWaits = 1;
        const reports::RetryOutcome closed = reports::runWithRetries(
            reports::RetrySchedule::connection(300000), &closing, [] { return reports::AttemptResult::WorthWaiting; },
            [](int, int) {});
        QVERIFY(closed.waitInterrupted);
        QCOMPARE(closed.attempts, 2);
        QCOMPARE(closing.waits, (QList<int>{15, 30}));
    }

    void serverFailuresWorthAWait_data()
    {
        QTest::addColumn<int>("kind"); // -1: a SOAP fault
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<bool>("worth");
        QTest::newRow("refused") << int(Kind::Connect) << 0 << true << true;
        QTest::newRow("unknown host") << int(Kind::Connect) << 0 << false << false;
        QTest::newRow("time-out") << int(Kind::Timeout) << 0 << true << true;
        QTest::newRow("handshake reset") << int(Kind::Tls) << 0 << true << true;
        QTest::newRow("untrusted certificate") << int(Kind::Tls) << 0 << false << false;
        QTest::newRow("HTTP 502") << int(Kind::HttpStatus) << 502 << false << true;
        QTest::newRow("HTTP 503") << int(Kind::HttpStatus) << 503 << false << true;
        QTest::newRow("HTTP 504") << int(Kind::HttpStatus) << 504 << false << true;
        QTest::newRow("HTTP 500") << int(Kind::HttpStatus) << 500 << false << false;
        QTest::newRow("refused logon") << int(Kind::HttpStatus) << 401 << false << false;
        QTest::newRow("cancelled") << int(Kind::Cancelled) << 0 << false << false;
        QTest::newRow("SOAP fault") << -1 << 500 << false << false;
    }
    void serverFailuresWorthAWait()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(bool, unavailable);
        QFETCH(bool, worth);
        if (kind < 0)
            QCOMPARE(reports::isWorthWaiting(soap::Fault(u"s:Server"_s, QString(), u"boom"_s, QString(), status)), worth);
        else
            QCOMPARE(reports::isWorthWaiting(soap::TransportError(Kind(kind), u"x"_s, status, unavailable)), worth);
    }

    void letterFailuresWorthAWait_data()
    {
        using Reason = mail::SendError::Reason;
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("dataAnswered");
        QTest::addColumn<bool>("worth");
        QTest::newRow("refused") << int(Reason::Connect) << QString() << false << true;
        QTest::newRow("dropped before MAIL") << int(Reason::Server) << u"250 AUTH PLAIN"_s << false << true;
        QTest::newRow("busy, try later") << int(Reason::Server) << u"421 4.3.2 Service not available"_s << false << true;
        QTest::newRow("recipient refused") << int(Reason::Server) << u"550 5.1.1 No such user"_s << false << false;
        QTest::newRow("dropped after DATA") << int(Reason::Server) << u"354 End data with <CR><LF>.<CR><LF>"_s << true << false;
        QTest::newRow("time-out after DATA") << int(Reason::Timeout) << QString() << true << false;
        QTest::newRow("login refused") << int(Reason::Auth) << u"535 5.7.8 Bad credentials"_s << false << false;
        QTest::newRow("certificate") << int(Reason::Tls) << QString() << false << false;
    }
    void letterFailuresWorthAWait()
    {
        QFETCH(int, reason);
        QFETCH(QString, reply);
        QFETCH(bool, dataAnswered);
        QFETCH(bool, worth);
        mail::SendOutcome letter;
        letter.reason = mail::SendError::Reason(reason);
        letter.reply = reply;
        letter.dataAnswered = dataAnswered;
        QCOMPARE(reports::isWorthWaiting(letter), worth);
        letter.sent = true;
        QVERIFY(!reports::isWorthWaiting(letter));
    }

    // A server that quotes a password loses that token; every address, host and word around it stays.
    void echoedSecretsGoAndNothingElse_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("expected");
        const QString refused = u"550 5.1.1 <security@demo.telvarix.example>: Recipient address rejected"_s;
        QTest::newRow("demo in an address") << u"demo"_s << refused << refused;
        QTest::newRow("example in a host") << u"example"_s << refused << refused;
        QTest::newRow("one letter") << u"e"_s << refused << refused;
        QTest::newRow("a whole address's part") << u"security"_s << refused << refused;
        QTest::newRow("a word holding it") << u"demo"_s << u"demonstration mode"_s << u"demonstration mode"_s;
        QTest::newRow("quoted back") << u"demo"_s << u"wrong password 'demo' for user x"_s
                                     << u"wrong password '***' for user x"_s;
        QTest::newRow("after =, before a full stop") << u"s3cr.t"_s << u"bad password=s3cr.t."_s << u"bad password=***."_s;
        QTest::newRow("twice") << u"demo"_s << u"demo: demo@x demo"_s << u"***: demo@x ***"_s;

        // Credentials in a URL go whole, whatever the password; the rest of the URL stays.
        const QString url = u"Failed to connect to https://admin:%1@acs.example/TLX/Service.svc (HTTP 401)"_s;
        const QString urlShown = u"Failed to connect to https://acs.example/TLX/Service.svc (HTTP 401)"_s;
        for (const QString& secret : {u"demo"_s, u"example"_s, u"e"_s, u"to"_s, u"1"_s, u"Secret1"_s, u"ivanov"_s})
            QTest::addRow("in a URL: %s", qPrintable(secret)) << secret << url.arg(secret) << urlShown;
        QTest::newRow("URL with an encoded login and a port")
            << u"Secret1"_s << u"smtp://reports%40firm.example:Secret1@mail.firm.example:587/ refused"_s
            << u"smtp://mail.firm.example:587/ refused"_s;
        // A token ends at URL delimiters and a hyphen.
        QTest::newRow("before a hyphen") << u"Secret1"_s << u"cannot open /srv/Secret1-old/report.pdf"_s
                                         << u"cannot open /srv/***-old/report.pdf"_s;
        QTest::newRow("between percent-encodings")
            << u"Secret1"_s << u"GET /login?u=x%3ASecret1%40y failed"_s << u"GET /login?u=x%3A***%40y failed"_s;
        QTest::newRow("user:password@host") << u"Secret1"_s << u"login admin:Secret1@mail.firm.example refused"_s
                                            << u"login admin:***@mail.firm.example refused"_s;
        QTest::newRow("after a fragment mark") << u"demo"_s << u"page #demo?x"_s << u"page #***?x"_s;
        // Short passwords and words a cause is made of: the cause stays readable.
        const QString plain = u"Failed to connect to host acs.example: e-mail 1 of 3 to <a.ivanov@firm.example> refused"_s;
        for (const QString& secret : {u"example"_s, u"e"_s, u"to"_s, u"1"_s, u"ivanov"_s, u"firm"_s})
            QTest::addRow("readable: %s", qPrintable(secret)) << secret << plain << plain;
        QTest::newRow("a recipient's whole local part")
            << u"ivanov"_s << u"550 5.1.1 <ivanov@firm.example>: rejected"_s << u"550 5.1.1 <ivanov@firm.example>: rejected"_s;
    }
    void echoedSecretsGoAndNothingElse()
    {
        QFETCH(QString, secret);
        QFETCH(QString, cause);
        QFETCH(QString, expected);
        QCOMPARE(reports::withoutSecrets(cause, {QString(), secret}), expected);
    }
};

QTEST_GUILESS_MAIN(TestRetryPolicy)
#include "tst_RetryPolicy.moc"
