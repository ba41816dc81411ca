// The test letter button and SendEmail as the window drives them, against a real SMTP server.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/MessDlgs.h"
#include "app/Unit1.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/TestSupport.h"
#include "tests/unit/mail/SmtpSink.h"

using testsupport::SmtpSink;

namespace {

QStringList memoLines(const TForm1& form)
{
    const QString text = form.Memo1->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

} // namespace

class TestMailWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // One sink serves every test. Each test picks one of its named ports: plain, closed,
        // plain_auth or stall_greeting.
        m_sink = std::make_unique<SmtpSink>(SmtpSink::Options{.certs = false, .stall = true});
        QVERIFY2(m_sink->started(), qPrintable(m_sink->error()));
    }
    // The comma operator runs both calls.
    void init() { MessDlgs::clearNextAnswers(), MessDlgs::takeShown(); }

    // The subject is Edit8's text when the manual box is checked and the text is non-empty;
    // otherwise it is "Тестовое сообщение".
    void testButtonSendsTestLetter_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("manualText");
        QTest::addColumn<QString>("subject");

        QTest::newRow("test subject") << false << QStringLiteral("Отчёты") << QStringLiteral("Тестовое сообщение");
        QTest::newRow("manual subject") << true << QStringLiteral("Отчёты") << QStringLiteral("Отчёты");
        QTest::newRow("manual but empty") << true << QString() << QStringLiteral("Тестовое сообщение");
    }
    void testButtonSendsTestLetter()
    {
        QFETCH(bool, manual);
        QFETCH(QString, manualText);
        QFETCH(QString, subject);

        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        fillSmtpFields(form, m_sink->port(u"plain"_qs));
        form.RzCheckBox12->setChecked(manual);
        form.Edit8->setText(manualText);
        // The sink keeps letters across tests, so only the count added here is compared.
        const qsizetype before = m_sink->letters().size();
        // The answer carries spaces; the recipient must arrive trimmed.
        MessDlgs::setNextAnswer(TModalResult::OK, QStringLiteral("  boss@example.test "));
        form.RzBitBtn9->click();

        const QList<MessDlgs::ShownBox> shown = MessDlgs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, MessDlgs::Kind::Input);
        QCOMPARE(shown[0].caption, QStringLiteral("Введите адрес получателя"));
        QCOMPARE(shown[0].text, QStringLiteral("Email:"));
        QVERIFY(memoLines(form).isEmpty()); // the log keeps no line of a success
        QCOMPARE(form.RzStatusPane1->text(), QStringLiteral("Письмо отправлено: boss@example.test"));
        const QList<QJsonObject> letters = m_sink->letters();
        QCOMPARE(letters.size(), before + 1);
        const QJsonObject letter = letters.last();
        QCOMPARE(letter[u"rcpt_tos"].toArray().size(), 1);
        QCOMPARE(letter[u"rcpt_tos"].toArray()[0].toString(), QStringLiteral("boss@example.test"));
        // The sender equals the sink's user, though Edit7 was padded with spaces.
        QCOMPARE(letter[u"mail_from"].toString(), SmtpSink::user());
        QCOMPARE(letter[u"subject"].toString(), subject);
    }

    // The shown template's own subject, text and blind copies go into the test letter too.
    void testLetterKeepsTheTemplatesLetter()
    {
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        fillSmtpFields(form, m_sink->port(u"plain"_qs));
        form.RzCheckBox12->setChecked(true);
        form.Edit8->setText(QStringLiteral("Общая тема"));
        auto* subject = form.findChild<QLineEdit*>(QStringLiteral("letterSubject"));
        auto* text = form.findChild<QPlainTextEdit*>(QStringLiteral("letterText"));
        auto* mode = form.findChild<QComboBox*>(QStringLiteral("recipientsMode"));
        QVERIFY(subject && text && mode);
        // The template's subject wins over Edit8's "Общая тема", and "{дата}" becomes today's date
        // as dd.MM.yyyy.
        subject->setText(QStringLiteral("Проверка {дата}"));
        text->setPlainText(QStringLiteral("Строка 1\nСтрока 2"));
        // Mode 1 sends to blind copies: the To header is "undisclosed-recipients:;" and the raw
        // letter never holds the address.
        mode->setCurrentIndex(1);
        const qsizetype before = m_sink->letters().size();
        MessDlgs::setNextAnswer(TModalResult::OK, QStringLiteral("boss@example.test"));
        form.RzBitBtn9->click();

        const QList<QJsonObject> letters = m_sink->letters();
        QCOMPARE(letters.size(), before + 1);
        const QJsonObject letter = letters.last();
        QCOMPARE(letter[u"rcpt_tos"].toArray()[0].toString(), QStringLiteral("boss@example.test"));
        QCOMPARE(letter[u"subject"].toString(),
                 QStringLiteral("Проверка ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(letter[u"to"].toString(), QStringLiteral("undisclosed-recipients:;"));
        QVERIFY(!letter[u"raw"].toString().contains(QStringLiteral("boss@example.test")));
        // The letter's first part is the plain-text body.
        const QJsonObject first = letter[u"parts"].toArray()[0].toObject();
        QCOMPARE(first[u"content_type"].toString(), QStringLiteral("text/plain"));
    }

    void blankOrCancelledAnswerSendsNothing_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("answer");
        QTest::newRow("spaces only") << int(TModalResult::OK) << QStringLiteral("   ");
        QTest::newRow("cancelled") << int(TModalResult::Cancel) << QStringLiteral("boss@example.test");
    }
    void blankOrCancelledAnswerSendsNothing()
    {
        QFETCH(int, button);
        QFETCH(QString, answer);
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        fillSmtpFields(form, m_sink->port(u"plain"_qs));
        const qsizetype before = m_sink->letters().size();
        // The data column holds the button as an int; it is turned back into TModalResult here.
        MessDlgs::setNextAnswer(TModalResult(button), answer);
        form.RzBitBtn9->click();
        QCOMPARE(m_sink->letters().size(), before);
        QVERIFY(memoLines(form).isEmpty());
    }

    void failureIsOneLogLineAndNoBox_data()
    {
        QTest::addColumn<QString>("listener");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("causeHas");
        // "closed" refuses the connection; "plain_auth" with a wrong password is answered with
        // code 535.
        QTest::newRow("refused") << u"closed"_qs << QString() << u"Не удалось соединиться с SMTP-сервером"_qs;
        QTest::newRow("wrong password") << u"plain_auth"_qs << u"Неверный-пароль-1"_qs << u"ответ сервера: 535"_qs;
    }
    void failureIsOneLogLineAndNoBox()
    {
        QFETCH(QString, listener);
        QFETCH(QString, password);
        QFETCH(QString, causeHas);
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        fillSmtpFields(form, m_sink->port(listener));
        if (!password.isEmpty()) {
            // The sink's password from fillSmtpFields is replaced by the wrong one.
            form.RzCheckBox8->setChecked(false);
            form.AdvEdit1->setText(password);
        }
        MessDlgs::setNextAnswer(TModalResult::OK, QStringLiteral("boss@example.test"));
        form.RzBitBtn9->click();
        QCOMPARE(memoLines(form), QStringList{QStringLiteral("Ошибка отправки Email на адреса boss@example.test")});
        // The address prompt is the only box; a failure shows none of its own.
        QCOMPARE(MessDlgs::takeShown().size(), 1); // only the address prompt
        // Why, beside the log's fixed line, and never the password.
        const QString pane = form.RzStatusPane1->text();
        QVERIFY2(pane.startsWith(QStringLiteral("Ошибка отправки Email на адреса boss@example.test: ")), qPrintable(pane));
        QVERIFY2(pane.contains(causeHas), qPrintable(pane));
        QCOMPARE(form.RzStatusPane1->toolTip(), pane);
        // The pane holds neither the sink's password nor the typed one.
        QVERIFY(!pane.contains(SmtpSink::password()));
        QVERIFY(password.isEmpty() || !pane.contains(password));
    }

    void sendKeepsWindowLiveAndYieldsToClose()
    {
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        // A port whose server stalls its greeting, so the send waits. At 300 ms the lambda records
        // the button and pane, then clicks RzBitBtn12, after which the window must hide.
        fillSmtpFields(form, m_sink->port(u"stall_greeting"_qs));
        form.show();
        bool buttonEnabledDuringSend = true;
        bool timerFired = false;
        QString paneDuringSend;
        QTimer::singleShot(300, &form, [&] {
            timerFired = true; // the window handles its events while the send waits
            buttonEnabledDuringSend = form.RzBitBtn9->isEnabled();
            paneDuringSend = form.RzStatusPane1->text();
            form.RzBitBtn12->click();
        });
        MessDlgs::setNextAnswer(TModalResult::OK, QStringLiteral("boss@example.test"));
        QElapsedTimer timer;
        timer.start();
        form.RzBitBtn9->click();
        QVERIFY(timerFired);
        QVERIFY(!buttonEnabledDuringSend);
        QCOMPARE(paneDuringSend, QStringLiteral("Отправка письма…"));
        // Five seconds is less than the connect time-out, so the close cut the send short.
        QVERIFY2(timer.elapsed() < 5000, "the close waited for the connect time-out");
        QCOMPARE(memoLines(form), QStringList{QStringLiteral("Ошибка отправки Email на адреса boss@example.test")});
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 3000);
    }

private:
    static void fillSmtpFields(TForm1& form, int port)
    {
        // The host and user are padded with spaces, so the send must trim them.
        form.Edit6->setText(QStringLiteral(" localhost "));
        form.RzNumericEdit1->setValue(port);
        form.Edit7->setText(QStringLiteral("  ") + SmtpSink::user() + u' ');
        form.AdvEdit1->setText(SmtpSink::password());
        form.RzCheckBox8->setChecked(true);
        form.RzCheckBox9->setChecked(false);
        form.RzCheckBox12->setChecked(false);
    }

    std::unique_ptr<SmtpSink> m_sink;
};

TELVARIX_GUI_TEST_MAIN(TestMailWindow)
#include "tst_MailWindow.moc"
