// Runs from the window against the simulator and its SMTP sink leave their record in the history
// file and the template's tooltip; a history file that cannot be written changes nothing of the run.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTreeWidget>

#include "app/MessDlgs.h"
#include "app/Unit1.h"
#include "reports/RunHistory.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace {

const QString Late = u"Опоздания за месяц/Бухгалтерия"_s;
const QString Evacuation = u"Эвакуационный отчет/Снаружи"_s;
const QString HistoryName = u"TelvarixReportSend.history.jsonl"_s;

// Parses each non-empty line of the history file. One unparsable line makes the whole result
// empty, so the callers' size checks fail.
QList<reports::RunRecord> records(const testsupport::ProgramFolder& home)
{
    QList<reports::RunRecord> out;
    const QByteArray bytes = home.read(HistoryName);
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        const std::optional<reports::RunRecord> r = reports::RunHistory::fromJsonLine(line);
        if (!r)
            return {}; // a line that is not a whole record fails the caller's checks
        out << *r;
    }
    return out;
}

// Looks only at children of top-level groups, one level deep.
QTreeWidgetItem* templateItem(const TForm1& form, const QString& name)
{
    for (int g = 0; g < form.RzListView2->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = form.RzListView2->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)->text(0) == name)
                return group->child(i);
    }
    return nullptr;
}

} // namespace

class TestRunHistoryGui : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText())); }
    void init();
    void failingEntryIsRecordedAndShown();
    void cleanRunIsRecordedAndShown();
    void unwritableHistoryLeavesTheRunAlone();

private:
    std::unique_ptr<TForm1> makeForm(const QStringList& entries);
    std::unique_ptr<testsupport::ProgramFolder> m_home;
    testsupport::Simulator m_sim;
};

void TestRunHistoryGui::init()
{
    MessDlgs::clearNextAnswers();
    MessDlgs::takeShown();
    QVERIFY(m_sim.control({{u"reset"_s, true}}));
    // Removes letters from earlier tests, so mail counts start at zero.
    for (const QString& f : m_sim.mailFiles())
        QFile::remove(f);
    m_home.reset(); // first: each folder restores the TELVARIX_HOME it found
    m_home = std::make_unique<testsupport::ProgramFolder>();
    // A single template "T" with a fixed id, in the CRLF form the program writes.
    m_home->write(u"TelvarixReportSend.ini"_s, "[Subscribes]\r\nT={3F2504E0-4F89-41D3-9A0C-0305E82C3301}\r\n");
}

// The entries become the template's report list, with one recipient. Both combo boxes take their
// first item.
std::unique_ptr<TForm1> TestRunHistoryGui::makeForm(const QStringList& entries)
{
    auto form = std::make_unique<TForm1>(QStringList{});
    form->FormCreate();
    form->Timer1->stop();
    form->Edit1->setText(m_sim.acsAddress());
    form->Edit2->setText(m_sim.acsLogin());
    form->AdvEdit2->setText(m_sim.acsPassword());
    form->CACertFile = m_sim.caCert();
    form->Edit6->setText(u"127.0.0.1"_s);
    form->RzNumericEdit1->setValue(m_sim.smtpPlainPort());
    form->Edit7->setText(u"reports@example.com"_s);
    form->RzCheckBox8->setChecked(true);
    form->RzCheckBox9->setChecked(false);
    form->RzListBox2->addItems(entries);
    form->RzListBox1->addItem(u"a@example.com"_s);
    form->RzComboBox1->setCurrentIndex(0);
    form->RzComboBox2->setCurrentIndex(0); // PDF
    return form;
}

void TestRunHistoryGui::failingEntryIsRecordedAndShown()
{
    auto form = makeForm({Late, Evacuation});
    QVERIFY(templateItem(*form, u"T"_s));
    QVERIFY(templateItem(*form, u"T"_s)->toolTip(0).isEmpty()); // never ran
    // Fault count 1 makes only the first Render2 fail. Late is rendered first and fails;
    // Evacuation is still made.
    QVERIFY(m_sim.control({{u"fault"_s, QJsonObject{{u"operation"_s, u"Render2"_s}, {u"kind"_s, u"fault"_s}, {u"count"_s, 1}}}}));
    // SubscribeExec returns false for a run with a failed entry.
    QVERIFY(!form->SubscribeExec(u"T"_s));

    const QList<reports::RunRecord> rs = records(*m_home);
    QCOMPARE(rs.size(), 1);
    const reports::RunRecord& r = rs.first();
    QCOMPARE(r.templateName, u"T"_s);
    QVERIFY(!r.automatic);
    QVERIFY(!r.exitStatus);
    QCOMPARE(r.outcome, u"failed"_s);
    QCOMPARE(r.entriesTotal, 2);
    QCOMPARE(r.entriesMade, 1);
    QCOMPARE(r.failedEntries.size(), 1);
    QCOMPARE(r.failedEntries.first().line, u"Ошибка загрузки отчета с RS /Telvarix/"_s + Late);
    QVERIFY(!r.failedEntries.first().cause.isEmpty()); // the server's fault text
    QCOMPARE(r.files.size(), 1);
    // The only file in ReportsDir is Evacuation's; the record must give its name and size.
    const QString made = QDir(form->ReportsDir).entryList(QDir::Files).value(0);
    QCOMPARE(r.files.first().name, made);
    QCOMPARE(r.files.first().size, QFileInfo(QDir(form->ReportsDir).filePath(made)).size());
    QVERIFY(r.letterTried);
    QVERIFY(r.letterSent);
    QCOMPARE(r.recipients, QStringList{u"a@example.com"_s});
    QVERIFY(r.start <= r.end);

    // Tooltip format: "Последний запуск: ", the start time as dd.MM.yyyy H:mm:ss, then the
    // outcome.
    const QString expected =
        u"Последний запуск: "_s + r.start.toString(u"dd.MM.yyyy H:mm:ss"_s) + u" — с ошибками: 1 из 2 отчетов не создан"_s;
    QCOMPARE(templateItem(*form, u"T"_s)->toolTip(0), expected);
    QCOMPARE(form->lastRunTooltip(u"T"_s), expected);

    // A window opened later shows the same from the file.
    form.reset();
    auto later = makeForm({});
    QCOMPARE(templateItem(*later, u"T"_s)->toolTip(0), expected);
}

void TestRunHistoryGui::cleanRunIsRecordedAndShown()
{
    auto form = makeForm({Late, Evacuation});
    QVERIFY(form->SubscribeExec(u"T"_s));
    const QList<reports::RunRecord> rs = records(*m_home);
    QCOMPARE(rs.size(), 1);
    QCOMPARE(rs.first().outcome, u"success"_s);
    QCOMPARE(rs.first().entriesMade, 2);
    QVERIFY(rs.first().failedEntries.isEmpty());
    QCOMPARE(rs.first().files.size(), 2);
    QVERIFY(templateItem(*form, u"T"_s)->toolTip(0).endsWith(u" — успешно, 2 отчета, письмо отправлено"_s));

    // A second run appends; the tooltip follows the newest.
    QVERIFY(m_sim.control({{u"fault"_s, QJsonObject{{u"operation"_s, u"Render2"_s}, {u"kind"_s, u"fault"_s}, {u"count"_s, 1}}}}));
    form->SubscribeExec(u"T"_s);
    QCOMPARE(records(*m_home).size(), 2);
    QVERIFY(templateItem(*form, u"T"_s)->toolTip(0).endsWith(u" — с ошибками: 1 из 2 отчетов не создан"_s));
}

void TestRunHistoryGui::unwritableHistoryLeavesTheRunAlone()
{
    // A directory where the history file should be, so the record cannot be written.
    QVERIFY(QDir().mkpath(m_home->file(HistoryName)));
    auto form = makeForm({Late});
    QVERIFY(form->SubscribeExec(u"T"_s));
    QVERIFY(!form->lastRunFailed());
    QCOMPARE(QDir(form->ReportsDir).entryList(QDir::Files).size(), 1);
    QCOMPARE(m_sim.mailFiles().size(), 1);
    // The cause is in the status pane.
    QVERIFY2(form->RzStatusPane1->text().startsWith(QDir::toNativeSeparators(m_home->file(HistoryName)) + u": "_s),
             qPrintable(form->RzStatusPane1->text()));
    // Nothing was recorded, so the template keeps an empty tooltip.
    QVERIFY(templateItem(*form, u"T"_s)->toolTip(0).isEmpty());
}

TELVARIX_GUI_TEST_MAIN(TestRunHistoryGui)
#include "tst_RunHistoryGui.moc"
