// Letters under a size limit against a real SMTP server that announces one (aiosmtpd): packing
// into one archive, spreading over letters, leaving out what no letter can carry.
#include <QtTest>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "mail/SmtpSender.h"
#include "reports/LetterDelivery.h"
#include "reports/MailingRun.h"
#include "tests/unit/mail/SmtpSink.h"

using testsupport::SmtpSink;
using namespace Qt::StringLiterals;

namespace {

// Drives reports::LetterDelivery against a local SMTP sink that announces a 200000-byte limit, and
// checks the pure helpers that planning and reporting rely on. LetterView stands in for the run's
// window: it sends through mail::sendEmail with the sink's settings, keeps every log line, and can
// make its first size questions answer 0. Every delivery goes through deliver(), which hashes the
// files first and afterwards checks each new letter against the limit, the recorded sizes against
// what the sink received, the files against their hashes and the folder for leftovers. The
// problems it collects fail the test in cleanup(). init() resets the view and notes how many
// letters the sink already holds, so newLetters() sees only the current test's letters.
QString hexSha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Seeded, so the same seed always gives the same bytes; only the low byte of each generated value
// is kept, and such bytes barely shrink when zipped, so their zipped size stays close to the raw
// size.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(random.generate() & 0xff);
    return bytes;
}

// The run's view of a window: its log and its letters, sent with mail::sendEmail.
class LetterView : public reports::RunView
{
public:
    // Filled once in initTestCase from the sink's plain port and used by every send, size question
    // and overhead bound.
    mail::SmtpSettings settings;
    // Log lines in the order they came: the window's own, the send lines kept from sendEmail and
    // the lines of the delivery's failure callback; tests compare it whole or by position.
    QStringList lines;
    // Only from the failure callback in deliver(), each as the line and its cause joined by ": ".
    QStringList failures;
    int failedSizeQuestions = 0; // the next size questions that fail, as the window's do: no limit known
    // Counts every letterLimit call, including those answered with 0.
    int sizeQuestions = 0;

    void log(const QString& line) override { lines << line; }
    // The rest of the window is stubbed: always connected, never aborted or closed, and an empty
    // template.
    void letEventsRun() override {}
    bool isConnected() override { return true; }
    bool connect() override { return true; }
    reports::RunTemplate snapshot() override { return {}; }
    void clearAbort() override {}
    bool abortRequested() override { return false; }
    bool closeRequested() override { return false; }
    mail::SendOutcome sendEmail(const QString& sendTo, const QString& subject, const QStringList& files, const QString& body,
                                bool tooBigRetried, const mail::LetterForm& form) override
    {
        QStringList held;
        const mail::SendOutcome letter = mail::sendEmail(
            settings, sendTo, subject, files, [&held](const QString& l) { held << l; }, body, form);
        // The send's lines are held back and dropped only when this call was a retry after a size
        // refusal and was refused for size again; in every other case they are appended after the
        // send.
        if (!(tooBigRetried && mail::refusedForSize(letter)))
            lines << held;
        return letter;
    }
    qint64 letterLimit() override
    {
        ++sizeQuestions;
        // While failedSizeQuestions is above zero each call uses up one and answers 0; later calls
        // ask the server through mail::serverSizeLimit.
        if (failedSizeQuestions > 0) {
            --failedSizeQuestions;
            return 0;
        }
        return mail::serverSizeLimit(settings);
    }
    qint64 letterOverhead(const QString& sendTo, const QString& subject, const QString& body,
                          const mail::LetterForm& form) override
    {
        // The bound comes from the same settings, so it reflects the headers and body this server
        // would get without the files.
        return mail::letterOverheadBound(settings, sendTo, subject, body, form);
    }
    void showProgress(const QString&, int, int) override {}
    void finishProgress(const QString&) override {}
};

const QString SendTo = QStringLiteral("a@example.test");
const QString Subject = QStringLiteral("Автоматическая отправка отчетов Telvarix. Табель Т-13_Все");
// The archive name the delivery is given; tests expect it as outcome.archive and as the zip part's
// filename.
const QString Archive = QStringLiteral("Ежемесячная_16.12.2026.zip");
// Must match the sink's sizeLimit set in initTestCase; the expected messages show it as "0.2 МБ".
constexpr qint64 Limit = 200000;
// How far a letter's recorded size may lie above what the server received.
constexpr qint64 SizeSlack = 2000;

} // namespace

class TestLetterDelivery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // Every letter within the limit, the files untouched, no archive left: checked after each test.
    void cleanup() { QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(u"; "))); }
    void planLetters_data();
    void planLetters();
    void smallLetterGoesAsItIs();
    void packsIntoOneArchive();
    void splitsOverLetters();
    void leavesOutWhatNoLetterCarries_data();
    void leavesOutWhatNoLetterCarries();
    void missingReportsText();
    void sizeRefusalPacksTheLetter_data();
    void sizeRefusalPacksTheLetter();
    void lostFileIsListedAndTheRestGo();
    void sizeRefusals_data();
    void sizeRefusals();
    void countForms_data();
    void countForms();

private:
    // Three text-like reports of 120 KB each: over the limit as they are, far under it zipped.
    QStringList compressibleFiles();
    QString writeFile(const QString& name, const QByteArray& bytes);
    // Delivers and checks what every letter must: within the limit, and the files untouched.
    reports::LettersOutcome deliver(const QStringList& files, const QString& body = QString());
    // Only the letters the sink received after init() recorded m_before.
    QList<QJsonObject> newLetters() const { return m_sink->letters().mid(m_before); }

    // Started once for the whole test case, so its letters pile up across tests.
    std::unique_ptr<SmtpSink> m_sink;
    // Replaced in init(); a QTemporaryDir removes its folder when destroyed, so each test starts
    // from an empty folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    LetterView m_view;
    qsizetype m_before = 0;
    // Filled by deliver() and turned into a failure by cleanup().
    QStringList m_problems;
};

void TestLetterDelivery::initTestCase()
{
    // Plain connection without certificates; sizeLimit makes the sink announce Limit to clients.
    m_sink = std::make_unique<SmtpSink>(SmtpSink::Options{.certs = false, .sizeLimit = Limit});
    QVERIFY2(m_sink->started(), qPrintable(m_sink->error()));
    m_view.settings.host = QStringLiteral("localhost");
    m_view.settings.port = m_sink->port(QStringLiteral("plain"));
    m_view.settings.login = SmtpSink::user();
    // No authentication is done even though a login is set.
    m_view.settings.noAuth = true;
}

void TestLetterDelivery::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_view.lines.clear();
    m_view.failures.clear();
    m_view.failedSizeQuestions = 0;
    m_view.sizeQuestions = 0;
    m_problems.clear();
    // Letters already in the sink from earlier tests are skipped by newLetters().
    m_before = m_sink->letters().size();
}

QString TestLetterDelivery::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir->filePath(name);
    QFile f(path);
    // A short write counts as a failure too; qFatal ends the whole test run rather than one test.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write a test file");
    return path;
}

reports::LettersOutcome TestLetterDelivery::deliver(const QStringList& files, const QString& body)
{
    // An empty entry marks a file that could not be opened before delivery; such files are skipped
    // in the checks below and not counted as present.
    QStringList before;
    for (const QString& f : files) {
        QFile file(f);
        before << (file.open(QIODevice::ReadOnly) ? hexSha256(file.readAll()) : QString());
    }
    // The failure line is also added to lines, so both the log order and the list of failures can
    // be checked.
    reports::LetterDelivery delivery(m_view, [this](const QString& line, const QString& cause) {
        m_view.lines << line;
        m_view.failures << line + QStringLiteral(": ") + cause;
    });
    // The files' own folder is passed as the delivery's working folder, so anything it writes and
    // does not remove shows up in the leftover count below.
    const reports::LettersOutcome outcome = delivery.deliver(SendTo, Subject, files, body, Archive, m_dir->path());
    const QList<QJsonObject> letters = newLetters();
    // A letter over Limit is noted as a problem and the remaining checks still run.
    for (const QJsonObject& letter : letters)
        if (letter[u"size"].toInteger() > Limit)
            m_problems << QStringLiteral("a letter of %1 bytes").arg(letter[u"size"].toInteger());
    // Each letter tried has its size, which the history keeps: a bound of what the server received,
    // close enough to tell the largest letter by.
    if (outcome.sizes.size() != outcome.letters)
        m_problems << QStringLiteral("%1 sizes for %2 letters").arg(outcome.sizes.size()).arg(outcome.letters);
    else if (outcome.allSent && letters.size() == outcome.letters)
        for (qsizetype k = 0; k < letters.size(); ++k) {
            const qint64 received = letters[k][u"size"].toInteger();
            // The recorded size may not be below the received one nor more than SizeSlack above
            // it: 150000 received accepts 150000 to 152000.
            if (outcome.sizes[k] < received || outcome.sizes[k] > received + SizeSlack)
                m_problems
                    << QStringLiteral("letter %1: %2 bytes received, %3 recorded").arg(k).arg(received).arg(outcome.sizes[k]);
        }
    // Files that existed before delivery; the folder must hold exactly this many entries
    // afterwards.
    qsizetype present = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (before[i].isEmpty())
            continue; // gone before the letter
        ++present;
        QFile file(files[i]);
        if (!file.open(QIODevice::ReadOnly) || hexSha256(file.readAll()) != before[i])
            m_problems << QStringLiteral("changed: ") + files[i];
    }
    // Nothing but the files is left in the folder.
    if (QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() != present)
        m_problems << QStringLiteral("a temporary file was left behind");
    return outcome;
}

void TestLetterDelivery::planLetters_data()
{
    // Letters as "0,1z|2" (z: zipped); overhead is 100 plus 300 for each file left out.
    QTest::addColumn<QList<qint64>>("raw");
    QTest::addColumn<QList<qint64>>("zipped");
    QTest::addColumn<QString>("letters");
    QTest::addColumn<QString>("oversized");

    QTest::newRow("all fit as they are") << QList<qint64>{100, 100} << QList<qint64>{90, 90} << u"0,1"_s << QString();
    QTest::newRow("zipped when smaller") << QList<qint64>{400, 400} << QList<qint64>{50, 50} << u"0,1z"_s << QString();
    QTest::newRow("spread in order") << QList<qint64>{400, 400, 400, 100} << QList<qint64>{400, 400, 400, 100} << u"0,1|2,3"_s
                                     << QString();
    QTest::newRow("a letter zipped, the next not")
        << QList<qint64>{600, 600, 800} << QList<qint64>{100, 100, 790} << u"0,1z|2"_s << QString();
    // File 0 stays over 1000 even zipped and is left out, which raises the overhead to 400; file 1
    // still fits alone.
    QTest::newRow("too big even zipped") << QList<qint64>{2000, 100} << QList<qint64>{1950, 90} << u"1"_s << u"0"_s;
    QTest::newRow("fits only zipped") << QList<qint64>{2000, 100} << QList<qint64>{500, 90} << u"0,1z"_s << QString();
    // With file 0 left out the overhead is 400, and 700 + 400 already passes 1000, so file 1 is
    // left out too; file 2 then goes beside an overhead of 700.
    QTest::newRow("the longer body leaves out the next")
        << QList<qint64>{950, 700, 100} << QList<qint64>{950, 700, 100} << u"2"_s << u"0,1"_s;
    // An empty letters string means no letter at all, not one empty letter.
    QTest::newRow("nothing fits") << QList<qint64>{5000} << QList<qint64>{5000} << QString() << u"0"_s;
}

void TestLetterDelivery::planLetters()
{
    QFETCH(QList<qint64>, raw);
    QFETCH(QList<qint64>, zipped);
    QFETCH(QString, letters);
    QFETCH(QString, oversized);

    const reports::LetterPlan plan = reports::planLetters(
        raw, zipped, 50, [](const QList<int>& left) { return 100 + 300 * qint64(left.size()); }, 1000);
    // Turns the plan into the row notation, files in the order the plan keeps them.
    QStringList shown;
    for (const reports::LetterPlan::Letter& letter : plan.letters) {
        QStringList files;
        for (int i : letter.files)
            files << QString::number(i);
        shown << files.join(u',') + (letter.zipped ? u"z"_s : QString());
    }
    QStringList left;
    for (int i : plan.oversized)
        left << QString::number(i);
    QCOMPARE(shown.join(u'|'), letters);
    QCOMPARE(left.join(u','), oversized);
}

void TestLetterDelivery::smallLetterGoesAsItIs()
{
    // Close under the limit: sent as it is, with no archive and no extra line.
    const QString file = writeFile(u"Отчет.pdf"_s, randomBytes(130000, 1));
    const reports::LettersOutcome outcome = deliver({file});
    QCOMPARE(outcome.letters, 1);
    QVERIFY(outcome.allSent);
    // A single line: no packing or split notice is logged before the success line.
    QCOMPARE(m_view.lines, QStringList{u"Отчеты успешно отправленны получателям: a@example.test"_s});
    const QList<QJsonObject> letters = newLetters();
    QCOMPARE(letters.size(), 1);
    // The attachment keeps its name as given, with no archive around it.
    QCOMPARE(letters.first()[u"parts"].toArray().first().toObject()[u"filename"].toString(), u"Отчет.pdf"_s);
}

void TestLetterDelivery::packsIntoOneArchive()
{
    // Three text-like reports of 120 KB each: over the limit as they are, far under it zipped.
    QStringList files;
    QStringList hashes;
    const QStringList names{u"Табель Т-13_Все сотрудники.csv"_s, u"Опоздания за месяц_Отдел №1.xml"_s, u"Рабочий график.html"_s};
    for (qsizetype i = 0; i < names.size(); ++i) {
        // 2000 repetitions of one short line, which deflate shrinks far below the raw size.
        const QByteArray bytes = (names[i].toUtf8() + ";08:59;18:03\r\n").repeated(120000 / 60);
        files << writeFile(names[i], bytes);
        hashes << hexSha256(bytes);
    }
    const reports::LettersOutcome outcome = deliver(files);
    QCOMPARE(outcome.letters, 1);
    QVERIFY(outcome.allSent);
    QCOMPARE(outcome.archive, Archive);
    // The packing notice comes first, then the one success line.
    QCOMPARE(m_view.lines, (QStringList{u"Письмо больше допустимого размера (0.2 МБ): отчеты упакованы в архив "_s + Archive,
                                        u"Отчеты успешно отправленны получателям: a@example.test"_s}));
    const QList<QJsonObject> letters = newLetters();
    QCOMPARE(letters.size(), 1);
    QCOMPARE(letters.first()[u"subject"].toString(), Subject);
    const QJsonArray parts = letters.first()[u"parts"].toArray();
    QCOMPARE(parts.size(), 1);
    const QJsonObject part = parts.first().toObject();
    QCOMPARE(part[u"filename"].toString(), Archive);
    QCOMPARE(part[u"content_type"].toString(), u"application/zip"_s);
    // The sink reports each zip member's name, UTF-8 flag, deflation and hash; members must come
    // in the files' order and be byte for byte the files.
    const QJsonArray members = part[u"zip_members"].toArray();
    QCOMPARE(members.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QJsonObject m = members[i].toObject();
        QCOMPARE(m[u"name"].toString(), names[i]);
        QVERIFY(m[u"utf8_flag"].toBool());
        QVERIFY(m[u"deflated"].toBool());
        QCOMPARE(m[u"sha256"].toString(), hashes[i]);
    }
}

void TestLetterDelivery::splitsOverLetters()
{
    // Five reports that do not compress, 70 KB each: two to a letter.
    QHash<QString, QString> hashes;
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("Отчет %1.pdf").arg(i + 1);
        // Distinct seeds, so no two files share content.
        const QByteArray bytes = randomBytes(70000, quint32(10 + i));
        files << writeFile(name, bytes);
        hashes.insert(name, hexSha256(bytes));
    }
    const reports::LettersOutcome outcome =
        deliver(files, u"Не удалось подготовить отчеты:\r\nЭвакуационный отчет/Все — ошибка"_s);
    // Two files make 140000 bytes and fit, three make 210000 and do not, so five files go as 2, 2
    // and 1.
    QCOMPARE(outcome.letters, 3);
    QVERIFY(outcome.allSent);
    QCOMPARE(m_view.lines.first(), u"Отчеты разделены на 3 письма"_s);
    QCOMPARE(m_view.lines.count(u"Отчеты успешно отправленны получателям: a@example.test"_s), 3);

    const QList<QJsonObject> letters = newLetters();
    QCOMPARE(letters.size(), 3);
    QStringList seen;
    for (qsizetype k = 0; k < letters.size(); ++k) {
        const QJsonObject& letter = letters[k];
        // Each letter's subject gets " (k/3)" counting from 1.
        QCOMPARE(letter[u"subject"].toString(), Subject + QStringLiteral(" (%1/3)").arg(k + 1));
        QVERIFY(letter[u"size"].toInteger() <= Limit);
        bool hasText = false;
        for (const QJsonValue& v : letter[u"parts"].toArray()) {
            const QJsonObject part = v.toObject();
            if (part[u"content_type"].toString() == u"text/plain") {
                hasText = true;
                QVERIFY(part[u"text"].toString().contains(u"Эвакуационный отчет/Все"_s));
                continue;
            }
            const QString name = part[u"filename"].toString();
            QCOMPARE(part[u"sha256"].toString(), hashes.value(name));
            seen << name;
        }
        QCOMPARE(hasText, k == 2); // the list of what is missing goes into the last letter
    }
    seen.sort();
    QStringList all = hashes.keys();
    all.sort();
    // Sorted name lists match only when no file is missing and none is sent twice.
    QCOMPARE(seen, all); // every file in exactly one letter
}

void TestLetterDelivery::leavesOutWhatNoLetterCarries_data()
{
    QTest::addColumn<bool>("withSmall");
    QTest::newRow("beside a file that goes") << true;
    QTest::newRow("alone: a letter of its own") << false;
}

void TestLetterDelivery::leavesOutWhatNoLetterCarries()
{
    QFETCH(bool, withSmall);
    // 250000 random bytes stay over Limit zipped or not, so no letter can carry this file.
    const QString big = writeFile(u"Системные события_Все.pdf"_s, randomBytes(250000, 7));
    QStringList files{big};
    if (withSmall)
        files << writeFile(u"Табель.csv"_s, randomBytes(100000, 8));
    const reports::LettersOutcome outcome = deliver(files);
    // The line gives the rounded size in MB and the native path of the file, which stays on disk.
    const QString line = u"Файл слишком велик для отправки по почте: Системные события_Все.pdf (0.3 МБ). Файл сохранен: "_s +
                         QDir::toNativeSeparators(big);
    QCOMPARE(outcome.oversized.size(), 1);
    QCOMPARE(outcome.oversized.first().name, u"Системные события_Все.pdf"_s);
    QCOMPARE(outcome.oversized.first().size, qint64(250000));
    QCOMPARE(m_view.failures.size(), 1);
    // The cause after the line is not fixed by the test, only that one follows.
    QVERIFY(m_view.failures.first().startsWith(line + u": "_s));
    QCOMPARE(m_view.lines.first(), line);

    const QList<QJsonObject> letters = newLetters();
    QCOMPARE(letters.size(), 1);
    QCOMPARE(letters.first()[u"subject"].toString(), Subject);
    const QJsonArray parts = letters.first()[u"parts"].toArray();
    // The left-out line becomes the letter's text, as its first part; without the small file the
    // letter still goes with only that text.
    QCOMPARE(parts.first().toObject()[u"text"].toString(), line);
    QCOMPARE(parts.size(), withSmall ? 2 : 1);
    if (withSmall)
        QCOMPARE(parts.last().toObject()[u"filename"].toString(), u"Табель.csv"_s);
}

void TestLetterDelivery::missingReportsText()
{
    using K = reports::RunFailure::Kind;
    // Only Entry failures make the text: a list of just a Copy failure gives an empty string.
    QCOMPARE(reports::missingReportsText({{K::Copy, u"копия"_s, u"нет места"_s, QString()}}), QString());
    // Each Entry becomes its fourth field, " — " and its message, with ": " and the cause only
    // when there is one; the Letter failure is skipped and lines are joined by CRLF with none
    // after the last.
    QCOMPARE(reports::missingReportsText(
                 {{K::Entry, u"Ошибка загрузки отчета с RS /Telvarix/Табель Т-13/Все"_s, u"HTTP 500"_s, u"Табель Т-13/Все"_s},
                  {K::Letter, u"письмо"_s, QString(), QString()},
                  {K::Entry, u"Ошибка загрузки шаблонов для отчета /Telvarix/Опоздания"_s, QString(), u"Опоздания/Отдел"_s}}),
             u"Не удалось подготовить отчеты:\r\n"
             u"Табель Т-13/Все — Ошибка загрузки отчета с RS /Telvarix/Табель Т-13/Все: HTTP 500\r\n"
             u"Опоздания/Отдел — Ошибка загрузки шаблонов для отчета /Telvarix/Опоздания"_s);
}

QStringList TestLetterDelivery::compressibleFiles()
{
    QStringList files;
    for (const QString& name :
         {u"Табель Т-13_Все сотрудники.csv"_s, u"Опоздания за месяц_Отдел №1.xml"_s, u"Рабочий график.html"_s})
        files << writeFile(name, (name.toUtf8() + ";08:59;18:03\r\n").repeated(120000 / 60));
    return files;
}

void TestLetterDelivery::sizeRefusalPacksTheLetter_data()
{
    // The server's limit unknown (its size question failed for a moment) until the refusal; asked
    // again then, it may still fail.
    QTest::addColumn<int>("failedQuestions");
    // With 1 only the first question fails and the one after the refusal gets the limit; with 2
    // both fail.
    QTest::newRow("known once asked again") << 1;
    QTest::newRow("still unknown") << 2;
}

void TestLetterDelivery::sizeRefusalPacksTheLetter()
{
    QFETCH(int, failedQuestions);
    m_view.failedSizeQuestions = failedQuestions;
    const reports::LettersOutcome outcome = deliver(compressibleFiles());
    // Exactly two questions whichever row runs: one before the first try and one after the size
    // refusal.
    QCOMPARE(m_view.sizeQuestions, 2);
    QVERIFY(outcome.allSent);
    QCOMPARE(outcome.letters, 1);
    QCOMPARE(outcome.archive, Archive);
    // The size refusal itself is not reported as a failure.
    QCOMPARE(m_view.failures, QStringList());
    const QList<QJsonObject> letters = newLetters();
    QCOMPARE(letters.size(), 1);
    QCOMPARE(letters.first()[u"parts"].toArray().first().toObject()[u"filename"].toString(), Archive);
}

void TestLetterDelivery::lostFileIsListedAndTheRestGo()
{
    QStringList files = compressibleFiles();
    // Removed after its hash could be taken by compressibleFiles' caller, so deliver() sees it as
    // already gone and skips it.
    QVERIFY(QFile::remove(files[1]));
    const reports::LettersOutcome outcome =
        deliver(files, u"Не удалось подготовить отчеты:\r\nЭвакуационный отчет/Все — ошибка"_s);
    const QString line = u"Файл отчета не найден: "_s + QDir::toNativeSeparators(files[1]);
    QCOMPARE(m_view.failures, QStringList{line + u": файл удален или перемещен после создания"_s});
    QVERIFY(outcome.allSent);
    const QList<QJsonObject> letters = newLetters();
    QCOMPARE(letters.size(), 1);
    const QJsonArray parts = letters.first()[u"parts"].toArray();
    // Under the one heading, after the entries that failed.
    const QStringList text = parts.first().toObject()[u"text"].toString().remove(u'\r').split(u'\n');
    // The lost file is listed by its file name after the entries from the body, under the body's
    // single heading.
    QCOMPARE(text,
             (QStringList{u"Не удалось подготовить отчеты:"_s, u"Эвакуационный отчет/Все — ошибка"_s,
                          u"Опоздания за месяц_Отдел №1.xml — "_s + line + u": файл удален или перемещен после создания"_s}));
    // The archive is the last part and holds the two remaining files in their order.
    const QJsonArray members = parts.last().toObject()[u"zip_members"].toArray();
    QCOMPARE(members.size(), 2);
    QCOMPARE(members[0].toObject()[u"name"].toString(), u"Табель Т-13_Все сотрудники.csv"_s);
    QCOMPARE(members[1].toObject()[u"name"].toString(), u"Рабочий график.html"_s);
}

void TestLetterDelivery::sizeRefusals_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("tooBig");
    // A size refusal is told by the 552 code or by the enhanced code 5.3.4; the other rows carry
    // neither.
    QTest::newRow("552 at MAIL FROM") << u"552 Error: message size exceeds fixed maximum message size"_s << true;
    QTest::newRow("an enhanced code alone") << u"554 5.3.4 Message too big for system"_s << true;
    QTest::newRow("a refused address") << u"550 5.1.1 Recipient address rejected"_s << false;
    QTest::newRow("busy") << u"452 4.3.1 Insufficient system storage"_s << false;
}

void TestLetterDelivery::sizeRefusals()
{
    QFETCH(QString, reply);
    QFETCH(bool, tooBig);
    mail::SendOutcome letter;
    letter.reply = reply;
    QCOMPARE(mail::refusedForSize(letter), tooBig);
    // Once the letter counts as sent, no reply makes it a size refusal.
    letter.sent = true;
    QVERIFY(!mail::refusedForSize(letter));
}

void TestLetterDelivery::countForms_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("form");
    // The counts cover the plural rules: 1 and 21 take the first form, 2, 4 and 22 the second, and
    // 5, 11, 12 and 111 the third, so 11 and 12 do not follow their last digit.
    for (const auto& [n, form] : QList<std::pair<int, QString>>{{1, u"письмо"_s},
                                                                {2, u"письма"_s},
                                                                {4, u"письма"_s},
                                                                {5, u"писем"_s},
                                                                {11, u"писем"_s},
                                                                {12, u"писем"_s},
                                                                {21, u"письмо"_s},
                                                                {22, u"письма"_s},
                                                                {111, u"писем"_s}})
        QTest::addRow("%d", n) << n << form;
}

void TestLetterDelivery::countForms()
{
    QFETCH(int, n);
    QFETCH(QString, form);
    QCOMPARE(reports::countForm(n, u"письмо"_s, u"письма"_s, u"писем"_s), form);
}

QTEST_GUILESS_MAIN(TestLetterDelivery)
#include "tst_LetterDelivery.moc"
