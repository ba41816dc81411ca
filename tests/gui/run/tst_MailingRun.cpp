// Mailing runs through SubscribeExec against the simulator and its SMTP sink: files, letter, copies
// and every failure row of the log.
#include <QtTest>

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "app/MessDlgs.h"
#include "app/Unit1.h"
#include "reports/Connection.h"
#include "soap/Errors.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/Simulator.h"
#include "tests/support/TestSupport.h"

namespace {

// Report name that comes first in the simulator's catalogue (see
// connectButtonFillsTheCatalogueOnce). The tests join it to a preset with '/' to make a list
// entry, or with '_' to make the expected file name.
const QString Late = QStringLiteral("Опоздания за месяц");
const QString Evacuation = QStringLiteral("Эвакуационный отчет");
// Each letter's subject is this text followed by the run's last entry, with report and preset
// joined by '_'. The subject is built from the last entry even when that entry produced no file.
const QString SubjectStart = QStringLiteral("Автоматическая отправка отчетов Telvarix. ");

// Paths with '/' as the tests spell them; the window shows the platform's separators.
QStringList memoLines(const TForm1& form)
{
    const QString text = QDir::fromNativeSeparators(form.Memo1->toPlainText());
    // Empty log text gives an empty list, not the one empty string that split would return, so a
    // fresh form has no lines to match.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// Builds a control message for the simulator. Example: fault("Render2", "hang", 1, 30) gives
// {"fault": {"operation": "Render2", "kind": "hang", "count": 1, "seconds": 30}}. A zero count or
// zero seconds leaves that key out entirely, as everyEntryFailingSendsNoLetter does with count.
QJsonObject fault(const QString& operation, const QString& kind, int count = 0, int seconds = 0)
{
    QJsonObject f{{QStringLiteral("operation"), operation}, {QStringLiteral("kind"), kind}};
    if (count)
        f.insert(QStringLiteral("count"), count);
    if (seconds)
        f.insert(QStringLiteral("seconds"), seconds);
    return {{QStringLiteral("fault"), f}};
}

QStringList filesIn(const QString& dir)
{
    // Hidden files are listed as well, so a leftover temporary dotfile would show up in the
    // counts. Sorting by name makes the order predictable, and tests index into it.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A letter as the sink stored it: its decoded subject and its attachments' names.
struct Letter
{
    // Empty when the file has no Subject header or cannot be opened.
    QString subject;
    // Number of parts whose header says "Content-Disposition: attachment".
    int attachments = 0;
};

Letter readLetter(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray raw = f.readAll();
    Letter letter;
    // The leading newline anchors the match to the start of a header line, so the text "Subject:"
    // inside a body line further along is not taken.
    const qsizetype at = raw.indexOf("\nSubject:");
    if (at >= 0) {
        qsizetype end = at + 1;
        // Walks forward to the header's end, skipping folded continuation lines that start with a
        // space or tab. An encoded subject split across several physical lines is therefore kept
        // whole.
        do {
            end = raw.indexOf('\n', end + 1);
        } while (end >= 0 && end + 1 < raw.size() && (raw[end + 1] == ' ' || raw[end + 1] == '\t'));
        // The slice still starts with "\nSubject:", which is why the plain-text fallback below
        // skips 10 bytes: the 9 bytes of that prefix plus the following space.
        const QByteArray header = raw.mid(at, end - at);
        static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([^?]*)\\?="),
                                             QRegularExpression::CaseInsensitiveOption);
        QByteArray decoded;
        // Each UTF-8 Base64 encoded word is decoded to bytes, and the bytes are concatenated
        // before any UTF-8 conversion. A Cyrillic character whose two bytes fall into different
        // encoded words is therefore still decoded correctly.
        for (const QRegularExpressionMatch& m : word.globalMatch(QString::fromLatin1(header)))
            decoded += QByteArray::fromBase64(m.captured(1).toLatin1());
        // Without any encoded word, the header is read as plain UTF-8 text instead.
        letter.subject = decoded.isEmpty() ? QString::fromUtf8(header.mid(10)).trimmed() : QString::fromUtf8(decoded);
    }
    // Counts occurrences across the whole message, so nested parts are counted too.
    letter.attachments = int(raw.count("Content-Disposition: attachment"));
    return letter;
}

} // namespace

class TestMailingRun : public QObject
{
    Q_OBJECT

private slots:
    // The simulator is started once for all tests. Each test then resets it in init().
    void initTestCase() { QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText())); }
    void init();
    void rendersMailsAndCopies();
    void failureRows_data();
    void failureRows();
    void getReportsErrorEndsTheRun();
    void missingPresetNamesTheLastEntryInTheSubject();
    void abortBeforeTheThirdEntry();
    void fixedNamesOverwriteAcrossRuns();
    void unsafePresetNamesAreRefused_data();
    void unsafePresetNamesAreRefused();
    void sameNameTwiceInOneRun();
    void destinationEqualToReportsIsSilent();
    void saveOnlyNeverMails();
    void copyFailureIsLogged();
    void emptyTemplateSendsNoLetter();
    void everyEntryFailingSendsNoLetter();
    void refusedAddresses_data();
    void refusedAddresses();
    void folderWhereTheFileGoes();
    void noConnectionData();
    void closeEndsTheRunAtOnce();
    void periodTooltipFollowsTheChoiceBoxes();
    void connectButtonFillsTheCatalogueOnce();

private:
    struct Run
    {
        // Declared before form, so the form is destroyed first and the folder outlives it.
        testsupport::ProgramFolder home;
        std::unique_ptr<TForm1> form;
        // Set up by FormCreate in makeRun. The file checks read it back instead of assuming a
        // location.
        QString reports() const { return form->ReportsDir; }
    };
    std::unique_ptr<Run> makeRun(const QStringList& entries, const QString& action, const QStringList& recipients,
                                 bool fixedNames = false);
    // This test's requests of one operation that the server took (not those refused for want of a logon).
    QList<QJsonObject> ops(const QString& operation) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& e : m_sim.journal().mid(m_journalStart))
            if (e.value(QStringLiteral("operation")).toString() == operation &&
                e.value(QStringLiteral("http_status")).toInt() != 401)
                out << e;
        return out;
    }
    // Journal length at the start of the test. Both ops() and refusedAddresses slice the journal
    // from here.
    qsizetype m_journalStart = 0;

    testsupport::Simulator m_sim;
};

void TestMailingRun::init()
{
    // Dialog answers queued or dialogs shown by an earlier test would otherwise leak into this
    // one.
    MessDlgs::clearNextAnswers();
    MessDlgs::takeShown();
    // The reset clears faults, fixtures and SMTP refusals set by earlier tests.
    QVERIFY(m_sim.control({{QStringLiteral("reset"), true}}));
    // Old letters are removed so that mailFiles() counts only letters this test sent.
    for (const QString& f : m_sim.mailFiles())
        QFile::remove(f);
    m_journalStart = m_sim.journal().size();
}

std::unique_ptr<TestMailingRun::Run> TestMailingRun::makeRun(const QStringList& entries, const QString& action,
                                                             const QStringList& recipients, bool fixedNames)
{
    auto run = std::make_unique<Run>();
    // The form is built with an empty argument list.
    run->form = std::make_unique<TForm1>(QStringList{});
    TForm1& form = *run->form;
    form.FormCreate(); // the choice boxes and the reports folder
    // The form's timer is stopped so it cannot fire while the test drives the form itself.
    form.Timer1->stop();
    // These three fields carry the simulator's address, login and password. noConnectionData
    // changes the third to make the logon fail.
    form.Edit1->setText(m_sim.acsAddress());
    form.Edit2->setText(m_sim.acsLogin());
    form.AdvEdit2->setText(m_sim.acsPassword());
    form.CACertFile = m_sim.caCert();
    // Sends mail to the simulator's plain SMTP sink on this machine.
    form.Edit6->setText(QStringLiteral("127.0.0.1"));
    form.RzNumericEdit1->setValue(m_sim.smtpPlainPort());
    form.Edit7->setText(QStringLiteral("reports@example.com"));
    form.RzCheckBox8->setChecked(true);
    form.RzCheckBox9->setChecked(false);
    form.RzListBox2->addItems(entries);
    form.RzListBox1->addItems(recipients);
    // The action is the combo index as a string. Among these tests, "1" is the one that never
    // sends a letter (saveOnlyNeverMails), while "0" and "2" do.
    form.RzComboBox1->setCurrentIndex(action.toInt());
    form.RzComboBox2->setCurrentIndex(0); // PDF
    // With fixed names there is no time prefix in file names, so tests can expect exact names such
    // as "<report>_<preset>.pdf".
    form.RzCheckBox10->setChecked(fixedNames);
    return run;
}

// The journal shows per entry LoadReport2, then SetExecutionParameters2 and Render2 on its execution.
void TestMailingRun::rendersMailsAndCopies()
{
    auto run = makeRun({Late + QStringLiteral("/Бухгалтерия"), Evacuation + QStringLiteral("/Снаружи")}, QStringLiteral("2"),
                       {QStringLiteral("a@example.com"), QStringLiteral("b@example.com")});
    QTemporaryDir dest;
    run->form->DestinationDir = dest.path() + QStringLiteral("/copies");
    run->form->RzComboBox2->setCurrentIndex(2); // CSV
    // Forces a 022 umask so that created files get read-for-others. The permission check below
    // would then fail only if the program itself narrowed the mode. The scope guard restores the
    // caller's mask on every exit path, including failed QVERIFYs.
    const mode_t previousMask = ::umask(022);
    const auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
    // On failure, the message prints the whole log and the status pane to show which step broke.
    QVERIFY2(run->form->SubscribeExec(QStringLiteral("T")),
             qPrintable(memoLines(*run->form).join(u'\n') + u'\n' + run->form->RzStatusPane1->text()));
    QVERIFY(!run->form->lastRunFailed());

    // Without fixed names the files carry a prefix and '_' before the report name. Name order puts
    // the first entry's file first, and the Render2 hashes below are matched by that same index.
    const QStringList files = filesIn(run->reports());
    QCOMPARE(files.size(), 2);
    QVERIFY(files[0].endsWith(u'_' + Late + QStringLiteral("_Бухгалтерия.csv")));
    const QStringList lines = memoLines(*run->form);
    for (const QString& f : files) {
        const QString path = QDir(run->reports()).filePath(f);
        QVERIFY(lines.contains(QStringLiteral("Создан отчет: ") + path));
        QVERIFY(lines.contains(QStringLiteral("Отчет: ") + path + QStringLiteral(" скопирован в ") + run->form->DestinationDir));
        // The copy in the destination must match the original byte for byte.
        QCOMPARE(testsupport::sha256(QDir(run->form->DestinationDir).filePath(f)), testsupport::sha256(path));
        QCOMPARE(QFileInfo(path).permissions() & QFile::ReadOther, QFile::ReadOther); // shared, not owner-only
    }
    // The recipients line is logged on its own before the result line.
    QVERIFY(lines.contains(QStringLiteral("a@example.com, b@example.com")));
    QVERIFY(lines.contains(QStringLiteral("Отчеты успешно отправленны получателям: a@example.com, b@example.com")));

    const QList<QJsonObject> loads = ops(QStringLiteral("LoadReport2"));
    const QList<QJsonObject> sets = ops(QStringLiteral("SetExecutionParameters2"));
    const QList<QJsonObject> renders = ops(QStringLiteral("Render2"));
    QCOMPARE(loads.size(), 2);
    QCOMPARE(sets.size(), 2);
    QCOMPARE(renders.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Each entry's SetExecutionParameters2 and Render2 must carry the execution id returned by
        // its own LoadReport2. Parameters cannot go to another entry's execution.
        const QString id = loads[i].value(QStringLiteral("execution_id")).toString();
        QVERIFY(!id.isEmpty());
        QCOMPARE(sets[i].value(QStringLiteral("execution_header")).toString(), id);
        QCOMPARE(renders[i].value(QStringLiteral("execution_header")).toString(), id);
        QCOMPARE(renders[i].value(QStringLiteral("render")).toObject().value(QStringLiteral("format")).toString(),
                 QStringLiteral("CSV"));
        // The Render2 hash the simulator recorded must match the file on disk, so the saved file
        // is exactly the rendered bytes.
        QCOMPARE(renders[i].value(QStringLiteral("render")).toObject().value(QStringLiteral("sha256")).toString().toLatin1(),
                 testsupport::sha256(QDir(run->reports()).filePath(files[i])));
    }
    // Digs into the second entry's parameter list and checks the first value of its first
    // parameter.
    QCOMPARE(sets[1].value(QStringLiteral("params")).toArray().at(0).toArray().at(1).toArray().at(0).toArray().at(0).toString(),
             QStringLiteral("Employees"));

    const QStringList mails = m_sim.mailFiles();
    QCOMPARE(mails.size(), 1);
    const Letter letter = readLetter(mails[0]);
    // The subject names the last entry, Evacuation/Снаружи, even though the letter carries both
    // files.
    QCOMPARE(letter.subject, SubjectStart + Evacuation + QStringLiteral("_Снаружи"));
    QCOMPARE(letter.attachments, 2);
    QVERIFY(run->form->RzStatusPane1->text().isEmpty());
    // After the run the progress bar is either reset (negative) or back at its minimum.
    QVERIFY(run->form->ProgressBar1->value() < 0 || run->form->ProgressBar1->value() == run->form->ProgressBar1->minimum());
}

void TestMailingRun::failureRows_data()
{
    // Each row names the simulator operation to break, the fault kind, the log line expected for
    // the first entry, and how many calls the fault should hit.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("count");
    const QString loadLine = QStringLiteral("Ошибка загрузки отчета с RS /Telvarix/") + Late + QStringLiteral("/Бухгалтерия");
    QTest::newRow("LoadReport2 fault") << "LoadReport2"
                                       << "fault" << loadLine << 1;
    QTest::newRow("LoadReport2 without ExecutionID") << "LoadReport2"
                                                     << "empty" << loadLine << 1;
    // A failure in a call made while the parameters are built is still reported with the same
    // load-error line as the others.
    QTest::newRow("builder's call fails") << "GetEmployeesOfReportParameters"
                                          << "fault" << loadLine << 1;
    QTest::newRow("SetExecutionParameters2 fault") << "SetExecutionParameters2"
                                                   << "fault" << loadLine << 1;
    QTest::newRow("Render2 fault") << "Render2"
                                   << "fault" << loadLine << 1;
    QTest::newRow("Render2 http 500") << "Render2"
                                      << "http500" << loadLine << 1;
    QTest::newRow("Render2 without Result") << "Render2"
                                            << "nil" << loadLine << 1;
    // Two calls are broken here because the dropped request is sent once more, as the comment in
    // failureRows notes.
    QTest::newRow("Render2 dropped") << "Render2"
                                     << "drop" << loadLine << 2;
    // This fault makes the first entry's preset lookup come back empty, which is reported with a
    // different line: it has no preset part.
    QTest::newRow("no presets") << "GetReports"
                                << "empty" << QStringLiteral("Ошибка загрузки шаблонов для отчета /Telvarix/") + Late << 1;
}

// The first entry fails; the second is still made and mailed alone.
void TestMailingRun::failureRows()
{
    QFETCH(QString, operation);
    QFETCH(QString, kind);
    QFETCH(QString, line);
    QFETCH(int, count); // libcurl sends again once when a kept connection drops before answering
    auto run = makeRun({Late + QStringLiteral("/Бухгалтерия"), Evacuation + QStringLiteral("/Снаружи")}, QStringLiteral("0"),
                       {QStringLiteral("a@example.com")});
    // The fault is armed before the run. Only the first entry hits it, because count limits how
    // many calls fail.
    QVERIFY(m_sim.control(fault(operation, kind, count)));
    QVERIFY(!run->form->SubscribeExec(QStringLiteral("T")));
    QVERIFY(run->form->lastRunFailed());
    const QStringList lines = memoLines(*run->form);
    QVERIFY2(lines.contains(line), qPrintable(lines.join(u'\n')));
    const QStringList files = filesIn(run->reports());
    // The only file is the second entry's file, so the failed entry left nothing partial in the
    // folder.
    QCOMPARE(files.size(), 1); // no temporary file is left behind either
    QVERIFY(files[0].contains(Evacuation));
    // The status pane starts with the failure line; text after it is allowed.
    QVERIFY(run->form->RzStatusPane1->text().startsWith(line));
    QCOMPARE(m_sim.mailFiles().size(), 1);
    // The letter still goes out, with just the one file that was made.
    QCOMPARE(readLetter(m_sim.mailFiles()[0]).attachments, 1);
}

// An error of GetReports itself is not the run's to handle: it ends the run, files stay, nothing is mailed.
void TestMailingRun::getReportsErrorEndsTheRun()
{
    auto run = makeRun({Evacuation + QStringLiteral("/Снаружи"), Late + QStringLiteral("/Бухгалтерия")}, QStringLiteral("0"),
                       {QStringLiteral("a@example.com")});
    // The simulator gets a faults list holding a GetReports entry of kind "none" before the run
    // starts. Then the handler below adds the real fault during the run.
    QVERIFY(m_sim.control(
        {{QStringLiteral("faults"), QJsonArray{QJsonObject{{QStringLiteral("operation"), QStringLiteral("GetReports")},
                                                           {QStringLiteral("kind"), QStringLiteral("none")}}}}}));
    // The second GetReports call of the run fails (the first is the run's own first entry).
    bool armed = false;
    // Fires on every change to the log. The armed flag makes sure the fault is injected only once.
    QObject::connect(run->form->Memo1, &QPlainTextEdit::textChanged, run->form.get(), [&] {
        // The first "Создан отчет: " line means the first entry's file exists. The next GetReports
        // call, made for the second entry, then gets the fault.
        if (!armed && memoLines(*run->form).last().startsWith(QStringLiteral("Создан отчет: "))) {
            armed = true;
            m_sim.control(fault(QStringLiteral("GetReports"), QStringLiteral("fault"), 1));
        }
    });
    // The fault escapes SubscribeExec as a soap::Fault. It is not turned into a logged failure
    // row.
    QVERIFY_THROWS_EXCEPTION(soap::Fault, run->form->SubscribeExec(QStringLiteral("T")));
    QCOMPARE(filesIn(run->reports()).size(), 1);
    QVERIFY(m_sim.mailFiles().isEmpty());
    // The connection's report information is left empty after the exception.
    QVERIFY(run->form->connection().CurrentReportInfos.isEmpty());
}

void TestMailingRun::missingPresetNamesTheLastEntryInTheSubject()
{
    // Three entries: one valid, one naming a preset the server lacks, and one without any '/' at
    // all.
    auto run =
        makeRun({Late + QStringLiteral("/Бухгалтерия"), Late + QStringLiteral("/Нет такого"), QStringLiteral("Без косой черты")},
                QStringLiteral("0"), {QStringLiteral("a@example.com")});
    run->form->SubscribeExec(QStringLiteral("T"));
    const QStringList lines = memoLines(*run->form);
    QVERIFY(lines.contains(QStringLiteral("На сервере TLX не найден шаблон /Telvarix/") + Late + QStringLiteral("/Нет такого")));
    // An entry without '/' is looked up with an empty preset name, hence the trailing slash in the
    // logged path.
    QVERIFY(lines.contains(QStringLiteral("На сервере TLX не найден шаблон /Telvarix/Без косой черты/")));
    QCOMPARE(m_sim.mailFiles().size(), 1);
    const Letter letter = readLetter(m_sim.mailFiles()[0]);
    // The subject comes from the last entry even though it failed. Its empty preset leaves a bare
    // trailing '_'.
    QCOMPARE(letter.subject, SubjectStart + QStringLiteral("Без косой черты_"));
    // Only the first entry produced a file.
    QCOMPARE(letter.attachments, 1);
}

// Abort pressed while the second of three entries runs: it finishes, the third never starts, and
// the files made are still mailed.
void TestMailingRun::abortBeforeTheThirdEntry()
{
    auto run = makeRun(
        {Late + QStringLiteral("/Бухгалтерия"), Late + QStringLiteral("/Пустой"), Evacuation + QStringLiteral("/Снаружи")},
        QStringLiteral("0"), {QStringLiteral("a@example.com")});
    QString shownWhileRunning;
    int doneWhileRunning = -1;
    QObject::connect(run->form->Memo1, &QPlainTextEdit::textChanged, run->form.get(), [&] {
        // When the log's last line is the second entry's preset name, that entry has started. This
        // is where abort is requested, and the status pane and progress bar are captured at that
        // moment.
        if (memoLines(*run->form).last() == u"Пустой") {
            run->form->AbortRequested = true;
            shownWhileRunning = run->form->RzStatusPane1->text();
            doneWhileRunning = run->form->ProgressBar1->value();
        }
    });
    run->form->SubscribeExec(QStringLiteral("T"));
    QCOMPARE(shownWhileRunning, QStringLiteral("Отчет 2 из 3: ") + Late + QStringLiteral("/Пустой"));
    // One entry was done when the second began, so the bar reads 1 of 3.
    QCOMPARE(doneWhileRunning, 1);
    const QStringList lines = memoLines(*run->form);
    QVERIFY(lines.contains(QStringLiteral("Процес прерван")));
    // No log line is exactly the third entry's preset name, so the third entry never started.
    QVERIFY(!lines.contains(QStringLiteral("Снаружи")));
    QCOMPARE(filesIn(run->reports()).size(), 2);
    // Only two entries reached LoadReport2.
    QCOMPARE(ops(QStringLiteral("LoadReport2")).size(), 2);
    // value(0) gives an empty path when no letter exists, and readLetter then reports 0
    // attachments. A missing letter therefore fails the comparison instead of crashing.
    QCOMPARE(readLetter(m_sim.mailFiles().value(0)).attachments, 2);
}

// Without a time in the names the second run replaces the first run's file.
void TestMailingRun::fixedNamesOverwriteAcrossRuns()
{
    // Action "1" with no recipients and fixed names, so each run writes the same file name.
    auto run = makeRun({Late + QStringLiteral("/Бухгалтерия")}, QStringLiteral("1"), {}, true);
    run->form->SubscribeExec(QStringLiteral("T"));
    // Qt JSON containers are values: each nested level is copied out, changed, and written back up
    // to the root before the fixture is sent.
    QJsonObject fixture = testsupport::Simulator::defaultFixture();
    QJsonArray reportsList = fixture.value(QStringLiteral("reports")).toArray();
    QJsonObject late = reportsList[0].toObject();
    QJsonArray presets = late.value(QStringLiteral("presets")).toArray();
    QJsonObject preset = presets[1].toObject();
    // Changing a preset parameter makes the second render produce different bytes. That lets the
    // test tell which run's file survived.
    preset.insert(QStringLiteral("Company"), QStringLiteral("Другая компания")); // other parameters, other bytes
    presets[1] = preset;
    late.insert(QStringLiteral("presets"), presets);
    reportsList[0] = late;
    fixture.insert(QStringLiteral("reports"), reportsList);
    QVERIFY(m_sim.control({{QStringLiteral("fixture"), fixture}}));
    run->form->SubscribeExec(QStringLiteral("T"));

    const QStringList files = filesIn(run->reports());
    // Still a single file after two runs: the second run replaced the first file instead of adding
    // a " (2)" copy.
    QCOMPARE(files, QStringList{Late + QStringLiteral("_Бухгалтерия.pdf")});
    const QList<QJsonObject> renders = ops(QStringLiteral("Render2"));
    QCOMPARE(renders.size(), 2);
    const QString second = renders[1].value(QStringLiteral("render")).toObject().value(QStringLiteral("sha256")).toString();
    QVERIFY(second != renders[0].value(QStringLiteral("render")).toObject().value(QStringLiteral("sha256")).toString());
    // The file on disk holds the second render's bytes.
    QCOMPARE(testsupport::sha256(QDir(run->reports()).filePath(files[0])), second.toLatin1());
}

void TestMailingRun::unsafePresetNamesAreRefused_data()
{
    QTest::addColumn<QString>("preset");
    QTest::newRow("slash") << QStringLiteral("Смена/ночь");
    QTest::newRow("colon") << QStringLiteral("Смена 1:2");
    // This name would climb two levels above the reports folder if used as is.
    QTest::newRow("dot dot") << QStringLiteral("../../outside");
}

// File names come from the server: one that would leave the reports folder or that no file system
// takes is a save error, and the run goes on.
void TestMailingRun::unsafePresetNamesAreRefused()
{
    QFETCH(QString, preset);
    QJsonObject fixture = testsupport::Simulator::defaultFixture();
    QJsonArray reportsList = fixture.value(QStringLiteral("reports")).toArray();
    QJsonObject late = reportsList[0].toObject();
    QJsonArray presets = late.value(QStringLiteral("presets")).toArray();
    // The unsafe preset is a copy of an existing preset with only its name changed, so it renders
    // normally. Only the file name is at issue.
    QJsonObject copy = presets[1].toObject();
    copy.insert(QStringLiteral("Name"), preset);
    presets.append(copy);
    late.insert(QStringLiteral("presets"), presets);
    reportsList[0] = late;
    fixture.insert(QStringLiteral("reports"), reportsList);
    QVERIFY(m_sim.control({{QStringLiteral("fixture"), fixture}}));

    // The unsafe entry comes first, so the test also shows that the run goes on to the second
    // entry.
    auto run = makeRun({Late + u'/' + preset, Late + QStringLiteral("/Бухгалтерия")}, QStringLiteral("1"), {}, true);
    run->form->SubscribeExec(QStringLiteral("T"));
    const QStringList lines = memoLines(*run->form);
    // The save error names the path as it would have been built, with the unsafe name in it.
    QVERIFY2(lines.contains(QStringLiteral("Ошибка сохранения файла отчета ") + run->reports() + u'/' + Late + u'_' + preset +
                            QStringLiteral(".pdf")),
             qPrintable(lines.join(u'\n')));
    // The unsafe name created no file, and no folder under its path.
    QCOMPARE(filesIn(run->reports()), QStringList{Late + QStringLiteral("_Бухгалтерия.pdf")});
    // Nothing beside the reports folder but the run's history.
    QCOMPARE(filesIn(run->home.path()), QStringList{QStringLiteral("TelvarixReportSend.history.jsonl")});
}

// Two entries that come out with one file name: the second gets " (2)" and both are mailed.
void TestMailingRun::sameNameTwiceInOneRun()
{
    // Fixed names make both entries map to one file name.
    auto run = makeRun({Late + QStringLiteral("/Бухгалтерия"), Late + QStringLiteral("/Бухгалтерия")}, QStringLiteral("0"),
                       {QStringLiteral("a@example.com")}, true);
    run->form->SubscribeExec(QStringLiteral("T"));
    // " (2)" sorts before ".pdf" because a space comes before a dot, so the renamed file is listed
    // first.
    QCOMPARE(filesIn(run->reports()),
             (QStringList{Late + QStringLiteral("_Бухгалтерия (2).pdf"), Late + QStringLiteral("_Бухгалтерия.pdf")}));
    QVERIFY(
        memoLines(*run->form)
            .contains(QStringLiteral("Создан отчет: ") + run->reports() + u'/' + Late + QStringLiteral("_Бухгалтерия (2).pdf")));
    // Both files are attached, so the renamed file was not dropped from the letter.
    QCOMPARE(readLetter(m_sim.mailFiles().value(0)).attachments, 2);
}

void TestMailingRun::destinationEqualToReportsIsSilent()
{
    auto run = makeRun({Late + QStringLiteral("/Бухгалтерия")}, QStringLiteral("1"), {}, true);
    // The trailing '/' means the destination differs from the reports path as a string but names
    // the same folder. The run must treat the two as the same place.
    run->form->DestinationDir = run->reports() + u'/';
    run->form->SubscribeExec(QStringLiteral("T"));
    const QString file = QDir(run->reports()).filePath(Late + QStringLiteral("_Бухгалтерия.pdf"));
    // The file is still there and not empty, so no copy onto itself truncated it.
    QVERIFY(QFileInfo(file).size() > 0);
    for (const QString& line : memoLines(*run->form))
        QVERIFY2(!line.contains(QStringLiteral("скопирован")) && !line.contains(QStringLiteral("копирования")), qPrintable(line));
    QVERIFY(!run->form->lastRunFailed());
}

void TestMailingRun::saveOnlyNeverMails()
{
    auto run = makeRun({Late + QStringLiteral("/Бухгалтерия")}, QStringLiteral("1"), {QStringLiteral("a@example.com")});
    QTemporaryDir dest;
    run->form->DestinationDir = dest.path();
    // Action "1" succeeds without sending a letter, even though a recipient is listed.
    QVERIFY(run->form->SubscribeExec(QStringLiteral("T")));
    QVERIFY(m_sim.mailFiles().isEmpty());
    // The recipient is not even logged.
    QVERIFY(!memoLines(*run->form).contains(QStringLiteral("a@example.com")));
    // The copy to the destination still happens in this mode.
    QCOMPARE(filesIn(dest.path()).size(), 1);
}

// A file stands where the destination folder should be: each copy fails with its line, the run goes on.
void TestMailingRun::copyFailureIsLogged()
{
    auto run =
        makeRun({Late + QStringLiteral("/Бухгалтерия"), Evacuation + QStringLiteral("/Снаружи")}, QStringLiteral("1"), {}, true);
    run->form->DestinationDir = run->home.path() + QStringLiteral("not-a-folder");
    // A plain file is written at the destination path, so the destination folder cannot be created
    // there.
    run->home.write(QStringLiteral("not-a-folder"), "x");
    // Copy failures make SubscribeExec return false even though both reports were made.
    QVERIFY(!run->form->SubscribeExec(QStringLiteral("T")));
    QStringList failed;
    for (const QString& name : {Late + QStringLiteral("_Бухгалтерия.pdf"), Evacuation + QStringLiteral("_Снаружи.pdf")}) {
        const QString file = QDir(run->reports()).filePath(name);
        failed << QStringLiteral("Ошибка копирования отчета: ") + file + QStringLiteral(" в ") + run->form->DestinationDir;
        QVERIFY(memoLines(*run->form).contains(failed.last()));
        // The original report stays in place after its copy fails.
        QVERIFY(QFileInfo(file).size() > 0);
    }
    QVERIFY(run->form->lastRunFailed());
    // The pane shows the last failure with the file system's reason; its tooltip keeps both.
    const QStringList tip = QDir::fromNativeSeparators(run->form->RzStatusPane1->toolTip()).split(u'\n');
    // One tooltip line per failed copy, in the order they happened.
    QCOMPARE(tip.size(), 2);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(tip[i].startsWith(failed[i] + QStringLiteral(": ")) && tip[i].size() > failed[i].size() + 2, qPrintable(tip[i]));
    // The pane text is the second, that is the latest, failure.
    QCOMPARE(QDir::fromNativeSeparators(run->form->RzStatusPane1->text()), tip[1]);
}

// Never an empty letter: a run that made no report sends none and says so.
void TestMailingRun::emptyTemplateSendsNoLetter()
{
    // No entries at all. The run has nothing to make, so it fails instead of mailing an empty
    // letter.
    auto run = makeRun({}, QStringLiteral("0"), {QStringLiteral("a@example.com")});
    QVERIFY(!run->form->SubscribeExec(QStringLiteral("T")));
    QVERIFY(run->form->lastRunFailed());
    QVERIFY(m_sim.mailFiles().isEmpty());
    // The refusal to send is the last thing logged.
    QCOMPARE(memoLines(*run->form).last(), u"Нет отчетов для отправки: письмо не отправлено"_qs);
}

void TestMailingRun::everyEntryFailingSendsNoLetter()
{
    auto run = makeRun({Late + QStringLiteral("/Бухгалтерия"), Evacuation + QStringLiteral("/Снаружи")}, QStringLiteral("2"),
                       {QStringLiteral("a@example.com")});
    // With no count, the fault is meant to hit every Render2 call, so both entries fail.
    QVERIFY(m_sim.control(fault(QStringLiteral("Render2"), QStringLiteral("fault"))));
    QVERIFY(!run->form->SubscribeExec(QStringLiteral("T")));
    QVERIFY(run->form->lastRunFailed());
    const QStringList lines = memoLines(*run->form);
    QVERIFY2(lines.contains(u"Нет отчетов для отправки: письмо не отправлено"_qs), qPrintable(lines.join(u'\n')));
    // No recipients line is logged when no letter is sent.
    QVERIFY(!lines.contains(u"a@example.com"_qs));
    QVERIFY(!lines.join(u'\n').contains(u"Отчеты успешно отправленны"_qs));
    QVERIFY(m_sim.mailFiles().isEmpty());
}

void TestMailingRun::refusedAddresses_data()
{
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<QStringList>("received");

    // SMTP reply text that the simulator gives for each refused address. The log appends it to the
    // refusal line.
    const QString rejected = u" (550 5.1.1 Recipient address rejected)"_qs;
    // With one address refused, the letter still reaches the other. The success line lists only
    // the accepted address, and a separate line names the refused one with the server's reply.
    QTest::newRow("one of two") << QStringList{u"left@example.com"_qs}
                                << QStringList{u"Отчеты успешно отправленны получателям: a@example.com"_qs,
                                               u"Адрес не принят SMTP-сервером: left@example.com"_qs + rejected}
                                << QStringList{u"a@example.com"_qs};
    // When every address is refused, no letter is stored and the log shows the two error lines
    // naming all addresses.
    QTest::newRow("every address: as before")
        << QStringList{u"a@example.com"_qs, u"left@example.com"_qs}
        << QStringList{u"Ошибка отправки Email на адреса a@example.com, left@example.com"_qs,
                       u"Ошибка отправки отчетов получателям: a@example.com, left@example.com"_qs}
        << QStringList{};
}

void TestMailingRun::refusedAddresses()
{
    QFETCH(QStringList, refused);
    QFETCH(QStringList, expectedLines);
    QFETCH(QStringList, received);

    auto run = makeRun({Evacuation + QStringLiteral("/Снаружи")}, QStringLiteral("0"),
                       {QStringLiteral("a@example.com"), QStringLiteral("left@example.com")});
    // Tells the SMTP sink which recipients to refuse during the run.
    QVERIFY(m_sim.control({{u"set"_qs, QJsonObject{{u"smtp_refuse"_qs, QJsonArray::fromStringList(refused)}}}}));
    QVERIFY(!run->form->SubscribeExec(QStringLiteral("T")));
    // A letter refused for some recipients still fails the run, as the inline comment says.
    QVERIFY(run->form->lastRunFailed()); // a partly refused letter fails the run too
    const QStringList lines = memoLines(*run->form);
    // Compares every log line after the recipients line exactly, so no extra or missing line slips
    // by.
    QCOMPARE(lines.mid(lines.indexOf(u"a@example.com, left@example.com"_qs) + 1), expectedLines);
    QCOMPARE(m_sim.mailFiles().size(), received.isEmpty() ? 0 : 1);
    QList<QJsonObject> data;
    for (const QJsonObject& e : m_sim.journal().mid(m_journalStart))
        if (e[u"service"].toString() == u"smtp" && e[u"operation"].toString() == u"DATA")
            data << e;
    // The DATA command runs only when at least one recipient was accepted.
    QCOMPARE(data.size(), received.isEmpty() ? 0 : 1);
    if (!received.isEmpty())
        QCOMPARE(data.first()[u"params"].toArray().at(1).toArray().at(1).toArray().toVariantList(),
                 QJsonArray::fromStringList(received).toVariantList());
}

// Tests run as root, so permissions prove nothing: a folder stands where the file should go.
void TestMailingRun::folderWhereTheFileGoes()
{
    auto run =
        makeRun({Late + QStringLiteral("/Бухгалтерия"), Evacuation + QStringLiteral("/Снаружи")}, QStringLiteral("1"), {}, true);
    const QString blocked = QDir(run->reports()).filePath(Late + QStringLiteral("_Бухгалтерия.pdf"));
    // A directory that contains a subfolder sits at the file's path. The run cannot replace it
    // even when permission checks are skipped.
    QVERIFY(QDir().mkpath(blocked + QStringLiteral("/inside")));
    run->form->SubscribeExec(QStringLiteral("T"));
    QVERIFY(memoLines(*run->form).contains(QStringLiteral("Ошибка сохранения файла отчета ") + blocked));
    const QString pane = QDir::fromNativeSeparators(run->form->RzStatusPane1->text());
    QVERIFY2(pane.startsWith(QStringLiteral("Ошибка сохранения файла отчета ") + blocked + QStringLiteral(": ")),
             qPrintable(pane));
    // the file system's own reason follows the fixed text
    QVERIFY2(pane.contains(QStringLiteral(": Unable to write to ") + blocked + QStringLiteral(" (")) && pane.endsWith(u')'),
             qPrintable(pane));
    // The blocking directory survives untouched.
    QVERIFY(QFileInfo(blocked).isDir());
    // The second entry is still saved after the first fails.
    QCOMPARE(filesIn(run->reports()), QStringList{Evacuation + QStringLiteral("_Снаружи.pdf")});
    QVERIFY(run->form->lastRunFailed());
}

void TestMailingRun::noConnectionData()
{
    auto run = makeRun({Late + QStringLiteral("/Бухгалтерия")}, QStringLiteral("0"), {QStringLiteral("a@example.com")});
    run->form->AdvEdit2->setText(QStringLiteral("wrong"));
    // Queues an OK answer for the dialog the failed logon may show, so the test does not wait on a
    // modal box.
    MessDlgs::setNextAnswer(TModalResult::OK);
    QVERIFY(!run->form->SubscribeExec(QStringLiteral("T")));
    QVERIFY(memoLines(*run->form).contains(QStringLiteral("Ошибка данных для подключения к RS")));
    QVERIFY(run->form->lastRunFailed());
    // No report was loaded once the logon failed.
    QVERIFY(ops(QStringLiteral("LoadReport2")).isEmpty());
    QVERIFY(m_sim.mailFiles().isEmpty());
}

// A close while a report renders cancels the transfer: no further entry, no letter, no copy.
void TestMailingRun::closeEndsTheRunAtOnce()
{
    auto run = makeRun({Late + QStringLiteral("/Бухгалтерия"), Evacuation + QStringLiteral("/Снаружи")}, QStringLiteral("2"),
                       {QStringLiteral("a@example.com")});
    QTemporaryDir dest;
    run->form->DestinationDir = dest.path();
    run->form->show();
    // Render2 hangs for 30 seconds on its first call, which leaves time to close the form while
    // the request is still in flight.
    QVERIFY(m_sim.control(fault(QStringLiteral("Render2"), QStringLiteral("hang"), 1, 30)));
    QObject::connect(run->form->Memo1, &QPlainTextEdit::textChanged, run->form.get(), [&] {
        // The log's last line reads "Бухгалтерия" when the first entry starts. The form is closed
        // 300 ms later, during the hung render.
        if (memoLines(*run->form).last() == u"Бухгалтерия")
            QTimer::singleShot(300, run->form.get(), [&] { run->form->close(); });
    });
    QElapsedTimer timer;
    timer.start();
    run->form->SubscribeExec(QStringLiteral("T"));
    // Well under the 30 second hang, so closing cancels the transfer instead of waiting for it to
    // finish.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(run->form->closeRequested());
    // The second entry never reached LoadReport2.
    QCOMPARE(ops(QStringLiteral("LoadReport2")).size(), 1);
    QVERIFY(filesIn(run->reports()).isEmpty());
    QVERIFY(m_sim.mailFiles().isEmpty());
    QVERIFY(filesIn(dest.path()).isEmpty());
    // A close is not logged as a failure: no line may start with "Ошибка".
    for (const QString& line : memoLines(*run->form))
        QVERIFY2(!line.startsWith(QStringLiteral("Ошибка")), qPrintable(line + u'\n' + run->form->RzStatusPane1->text()));
}

void TestMailingRun::periodTooltipFollowsTheChoiceBoxes()
{
    auto run = makeRun({QStringLiteral("Системные события/Выборочно"), Late + QStringLiteral("/Бухгалтерия"),
                        Evacuation + QStringLiteral("/Снаружи")},
                       QStringLiteral("0"), {});
    TForm1& form = *run->form;
    // Reads the tooltip of a row in the entry list, which the choice boxes below keep up to date.
    const auto tip = [&form](int row) { return form.RzListBox2->item(row)->toolTip(); };
    const QDate today = QDate::currentDate();
    // These checks compare against today's date, so they assume the date does not change while the
    // test runs.
    form.RzComboBox4->setCurrentIndex(1); // previous day
    // The previous-day period runs from yesterday at 0:00:00 to today at 0:00:00, in dd.MM.yyyy
    // format.
    QCOMPARE(tip(0), QStringLiteral("Период: ") + today.addDays(-1).toString(QStringLiteral("dd.MM.yyyy")) +
                         QStringLiteral(" 0:00:00 – ") + today.toString(QStringLiteral("dd.MM.yyyy")) +
                         QStringLiteral(" 0:00:00"));
    form.RzComboBox4->setCurrentIndex(2); // current month
    // The current-month period starts on the 1st of this month; only the start is checked.
    QVERIFY(tip(0).startsWith(QStringLiteral("Период: 01.") + today.toString(QStringLiteral("MM.yyyy"))));
    // This box drives the second row, the Late entry, whose tooltip names a single month.
    form.RzComboBox3->setCurrentIndex(1);
    QCOMPARE(tip(1), QStringLiteral("Месяц: ") + today.addMonths(-1).toString(QStringLiteral("MM.yyyy")));
    // The third row, the Evacuation entry, shows no period.
    QCOMPARE(tip(2), QStringLiteral("Без периода"));
}

void TestMailingRun::connectButtonFillsTheCatalogueOnce()
{
    auto run = makeRun({}, QStringLiteral("0"), {});
    TForm1& form = *run->form;
    // Clicking twice must not add the catalogue a second time.
    form.RzBitBtn1->click();
    form.RzBitBtn1->click();
    QTreeWidget* tree = form.RzListView1;
    // Eight top-level items is the number of reports in the simulator's default catalogue.
    QCOMPARE(tree->topLevelItemCount(), 8);
    QTreeWidgetItem* first = tree->topLevelItem(0);
    QCOMPARE(first->text(0), Late);
    // Report rows cannot be checked; only their preset rows can, and those start unchecked.
    QVERIFY(!(first->flags() & Qt::ItemIsUserCheckable));
    QCOMPARE(first->childCount(), 3);
    QCOMPARE(first->child(1)->text(0), QStringLiteral("Бухгалтерия"));
    QVERIFY(first->child(1)->flags() & Qt::ItemIsUserCheckable);
    QCOMPARE(first->child(1)->checkState(0), Qt::Unchecked);
    // Connecting also fills the connection's report information.
    QVERIFY(form.connection().CurrentReportInfos.size() > 0);
}

TELVARIX_GUI_TEST_MAIN(TestMailingRun)
#include "tst_MailingRun.moc"
