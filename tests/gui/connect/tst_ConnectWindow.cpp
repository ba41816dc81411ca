// The connect button against the simulator: versions in the window, the failure box, and a close
// during the connection.
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/MessDlgs.h"
#include "app/Unit1.h"
#include "app/Widgets.h"
#include "reports/Connection.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

namespace {

// Empty text gives an empty list, not a list with one empty line.
QStringList memoLines(const TForm1& form)
{
    const QString text = form.Memo1->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// Builds a simulator control message of the form {"fault": {...}}, with "seconds" only when it is
// non-zero. For example, fault("GetVariable", "hang", 2) gives {"fault": {"operation":
// "GetVariable", "kind": "hang", "seconds": 2}}.
QJsonObject fault(const QString& operation, const QString& kind, int seconds = 0)
{
    QJsonObject f{{QStringLiteral("operation"), operation}, {QStringLiteral("kind"), kind}};
    if (seconds)
        f.insert(QStringLiteral("seconds"), seconds);
    return {{QStringLiteral("fault"), f}};
}

} // namespace

class TestConnectWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText())); }
    // Drops queued answers and recorded boxes from an earlier test, and clears simulator faults.
    void init()
    {
        MessDlgs::clearNextAnswers();
        MessDlgs::takeShown();
        QVERIFY(m_sim.control({{QStringLiteral("reset"), true}}));
    }

    void buttonConnectsAndShowsVersions()
    {
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        fill(form);
        // The click returns after the whole connect, so the fields can be read right away.
        form.RzBitBtn1->click();
        QCOMPARE(form.Edit4->text(), QStringLiteral("Версия БД 3.5.12"));
        QCOMPARE(form.Edit5->text(), QStringLiteral("Версия отчетов 14.5"));
        QVERIFY(form.IsConnected);
        QVERIFY(memoLines(form).contains(QStringLiteral("Успешное подключение к серверу TLX и RS")));
        QVERIFY(MessDlgs::takeShown().isEmpty());
        // The RS address and login come from the connection and match the simulator's.
        QCOMPARE(form.ReportingServerUrl, m_sim.rsUrl());
        QCOMPARE(form.ReportingServerLogin, m_sim.rsLogin());
        QVERIFY(form.connection().executionService);

        // Disconect clears the versions and both services, but keeps ReportingServerUrl.
        form.Disconect();
        QVERIFY(!form.IsConnected);
        QVERIFY(form.Edit4->text().isEmpty() && form.Edit5->text().isEmpty());
        QVERIFY(!form.connection().networkService && !form.connection().executionService);
        QCOMPARE(form.ReportingServerUrl, m_sim.rsUrl());
    }

    void failureShowsTheBoxAndKeepsSettings()
    {
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        fill(form);
        // A preset URL that the failed connect must leave unchanged.
        form.ReportingServerUrl = QStringLiteral("https://from-settings/ReportServer");
        QVERIFY(m_sim.control(fault(QStringLiteral("GetVariable"), QStringLiteral("fault"))));
        // The queued OK answers the single info box the failure shows.
        MessDlgs::setNextAnswer(TModalResult::OK);
        form.RzBitBtn1->click();
        const QList<MessDlgs::ShownBox> shown = MessDlgs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, MessDlgs::Kind::Info);
        // The box's own text, then why as a second paragraph; the log keeps its fixed lines.
        const QString cause = form.connection().lastError();
        QVERIFY2(cause.startsWith(QStringLiteral("Сервер вернул ошибку SOAP")), qPrintable(cause));
        // The box text is the fixed line, a blank line, then the cause.
        QCOMPARE(shown[0].text, QStringLiteral("Ошибка подключения к серверу TLX\n\n") + cause);
        QVERIFY(!form.IsConnected);
        QVERIFY(form.Edit4->text().isEmpty());
        // The log line and pane texts are compared letter for letter, just as the window writes
        // them.
        QVERIFY(memoLines(form).contains(QStringLiteral("Ощибка подключения к серверу TLX и RS")));
        QCOMPARE(form.RzStatusPane1->text(), QStringLiteral("Ощибка подключения к серверу TLX и RS: ") + cause);
        // The tooltip holds both messages: the TLX one first, then the TLX and RS one on the next
        // line.
        QCOMPARE(form.RzStatusPane1->toolTip(), QStringLiteral("Ошибка подключения к серверу TLX: ") + cause +
                                                    QStringLiteral("\nОщибка подключения к серверу TLX и RS: ") + cause);
        // The busy cursor is removed after a failure too.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(form.ReportingServerUrl, QStringLiteral("https://from-settings/ReportServer"));

        // The next action starts afresh: a success leaves the pane empty.
        QVERIFY(m_sim.control({{QStringLiteral("reset"), true}}));
        form.RzBitBtn1->click();
        QVERIFY(form.IsConnected);
        QCOMPARE(form.RzStatusPane1->text(), QString());
        QCOMPARE(form.RzStatusPane1->toolTip(), QString());
    }

    void reportingFailureKeepsTheDatabaseVersion()
    {
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        fill(form);
        // The simulator reports database version "3". The database part succeeds with it, and the
        // RS part rejects it.
        QVERIFY(m_sim.control({{QStringLiteral("set"), QJsonObject{{QStringLiteral("version"), QStringLiteral("3")}}}}));
        MessDlgs::setNextAnswer(TModalResult::OK);
        form.RzBitBtn1->click();
        const QList<MessDlgs::ShownBox> shown = MessDlgs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Ошибка подключения к серверу RS\n\nНеверная версия БД: «3»"));
        QCOMPARE(form.Edit4->text(), QStringLiteral("Версия БД 3"));
        QVERIFY(form.Edit5->text().isEmpty());
        QCOMPARE(form.ReportingServerUrl, m_sim.rsUrl());
    }

    void heldConnectSaysWhatItDoes()
    {
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        form.show();
        fill(form);
        // The logon hangs for 2 s. The 600 ms timer samples the pane and cursor inside that hang.
        QVERIFY(m_sim.control(fault(QStringLiteral("GetVariable"), QStringLiteral("hang"), 2)));
        MessDlgs::setNextAnswer(TModalResult::OK);
        QString paneWhileHeld;
        const QCursor* cursorWhileHeld = nullptr;
        QTimer::singleShot(600, &form, [&] {
            paneWhileHeld = form.RzStatusPane1->text();
            cursorWhileHeld = QGuiApplication::overrideCursor();
            // A failed check inside the lambda only leaves the lambda, so the pointer is checked
            // again after the click.
            QVERIFY(cursorWhileHeld);
            QCOMPARE(cursorWhileHeld->shape(), Qt::BusyCursor);
        });
        form.RzBitBtn1->click();
        QCOMPARE(paneWhileHeld, QStringLiteral("Подключение к серверу TLX…"));
        QVERIFY(cursorWhileHeld);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void closeDuringConnectCancelsWithoutBox()
    {
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        form.show();
        fill(form);
        // A 30 s hang; the close comes at 500 ms and the click must return well before 5 s.
        QVERIFY(m_sim.control(fault(QStringLiteral("GetVariable"), QStringLiteral("hang"), 30)));
        MessDlgs::setNextAnswer(TModalResult::OK); // a box would show here; none must
        bool ticked = false;
        QTimer::singleShot(200, &form, [&] { ticked = true; });
        QTimer::singleShot(500, &form, [&] { form.close(); });
        QElapsedTimer timer;
        timer.start();
        form.RzBitBtn1->click();
        // Set at 200 ms, during the hang, so it shows the event loop kept running.
        QVERIFY(ticked); // the window's events ran while the server held the answer
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(form.closeRequested());
        QVERIFY(MessDlgs::takeShown().isEmpty());
        QVERIFY(!form.IsConnected);
        // The connection records the cancel as its last result.
        QCOMPARE(form.connection().lastResult(), reports::ConnectResult::Cancelled);
    }

    void caCertificateSetInTheWindow()
    {
        if (testsupport::underWine())
            QSKIP("wine's Schannel checks no chain of its own: without authorities given it accepts any certificate");
        testsupport::ProgramFolder home;
        TForm1 form(QStringList{});
        // Settings from an empty program folder leave CACertFile empty, so the simulator's
        // certificate cannot be verified.
        form.loadset();
        form.Edit1->setText(m_sim.acsAddress());
        form.Edit2->setText(m_sim.acsLogin());
        form.AdvEdit2->setText(m_sim.acsPassword());
        QCOMPARE(form.CACertFile, QString());
        // The simulator's own authority is not trusted yet: the box says where to set it.
        MessDlgs::setNextAnswer(TModalResult::OK);
        form.RzBitBtn1->click();
        QVERIFY(!form.IsConnected);
        const QList<MessDlgs::ShownBox> shown = MessDlgs::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(
            shown[0].text.startsWith(QStringLiteral("Ошибка подключения к серверу TLX\n\nОшибка защищённого соединения (TLS)")),
            qPrintable(shown[0].text));
        QVERIFY2(shown[0].text.endsWith(QStringLiteral("; сертификат своего УЦ укажите в поле «Сертификат УЦ (PEM)» группы "
                                                       "«Дополнительные настройки» (CACertFile в файле настроек)")),
                 qPrintable(shown[0].text));

        QCOMPARE(findLabel(form, form.CACertEdit), QStringLiteral("Сертификат УЦ (PEM)"));
        // Queues the file dialog's answer; takeShown then confirms exactly one dialog was asked.
        app::FileDialog::setNextFileName(m_sim.caCert());
        form.CACertBrowse->click();
        const QList<app::FileDialog::Shown> asked = app::FileDialog::takeShown();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(form.CACertEdit->text(), m_sim.caCert());
        form.RzBitBtn1->click();
        QVERIFY(form.IsConnected);
        QVERIFY(MessDlgs::takeShown().isEmpty());

        // Cancelling the dialog keeps the field.
        app::FileDialog::setNextFileName(QString());
        form.CACertBrowse->click();
        QCOMPARE(form.CACertEdit->text(), m_sim.caCert());

        // The ini must hold a CRLF-delimited CACertFile line with the path in local 8-bit
        // encoding.
        form.saveset();
        QVERIFY2(home.read(QStringLiteral("TelvarixReportSend.ini"))
                     .contains("\r\nCACertFile=" + QFile::encodeName(m_sim.caCert()) + "\r\n"),
                 home.read(QStringLiteral("TelvarixReportSend.ini")).constData());
    }

private:
    // Gives the text of the label whose buddy is the field, or an empty string when none is.
    static QString findLabel(const TForm1& form, const QWidget* field)
    {
        for (const QLabel* label : form.findChildren<QLabel*>())
            if (label->buddy() == field)
                return label->text();
        return {};
    }

    // Points the form at the simulator and sets CACertFile directly, so TLS verification passes.
    void fill(TForm1& form) const
    {
        form.Edit1->setText(m_sim.acsAddress());
        form.Edit2->setText(m_sim.acsLogin());
        form.AdvEdit2->setText(m_sim.acsPassword());
        form.CACertFile = m_sim.caCert();
    }

    testsupport::Simulator m_sim;
};

TELVARIX_GUI_TEST_MAIN(TestConnectWindow)
#include "tst_ConnectWindow.moc"
