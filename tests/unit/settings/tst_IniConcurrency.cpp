// Several processes write the same settings file at once; a reader re-parses it all the while.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "settings/IniFile.h"
#include "tests/support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int Writers = 4;
// Under wine each locked write takes some 100 ms, and a writer that waits for the lock longer than a
// write may wait (10 s) fails: fewer writes there keep the test about losing nothing, not about speed.
int writesEach()
{
    return testsupport::underWine() ? 12 : 40;
}

// One writer: every step adds a key to its own section and to a shared one, and counts the steps,
// all in one locked read-modify-write.
int runWriter(const QString& path, const QString& id)
{
    settings::IniFile ini(path);
    for (int j = 0; j < writesEach(); ++j) {
        ini.update([&](settings::IniDocument& doc) {
            doc.writeString(u"w"_s + id, u"k"_s + QString::number(j), u"значение "_s + QString::number(j));
            doc.writeString(u"Subscribes"_s, u"T"_s + id + u'_' + QString::number(j), u"{id}"_s);
            doc.writeInteger(u"counters"_s, u"w"_s + id, j + 1);
        });
    }
    return 0;
}

} // namespace

class TestIniConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void concurrentWritersLoseNothing();
};

void TestIniConcurrency::concurrentWritersLoseNothing()
{
    testsupport::ProgramFolder folder;
    const QString path = folder.file(u"TelvarixReportSend.ini"_s);
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < Writers; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QCoreApplication::applicationFilePath(), {u"--writer"_s, path, QString::number(i)});
        QVERIFY(p->waitForStarted());
        writers.push_back(std::move(p));
    }

    const QRegularExpression lineForm(u"^(\\[[^\\]]+\\]|[^=\\[;]+=.*)$"_s);
    std::vector<int> seen(Writers, 0);
    int reads = 0;
    const auto check = [&] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return true; // not created yet
        const QByteArray bytes = f.readAll();
        ++reads;
        if (!bytes.endsWith("\r\n"))
            return false;
        const settings::IniDocument doc = settings::IniDocument::fromBytes(bytes);
        for (const QString& line : doc.lines()) {
            if (!line.isEmpty() && !lineForm.match(line).hasMatch())
                return false;
        }
        for (int i = 0; i < Writers; ++i) {
            const QString id = QString::number(i);
            const int count = doc.readInteger(u"counters"_s, u"w"_s + id, 0);
            if (count < seen[i]) // a write undone by another
                return false;
            seen[i] = count;
            for (int j = 0; j < count; ++j) {
                if (!doc.keyExists(u"w"_s + id, u"k"_s + QString::number(j)) ||
                    !doc.keyExists(u"Subscribes"_s, u"T"_s + id + u'_' + QString::number(j)))
                    return false;
            }
        }
        return true;
    };

    const auto running = [&] {
        for (const auto& p : writers) {
            if (p->state() != QProcess::NotRunning)
                return true;
        }
        return false;
    };
    while (running()) {
        QVERIFY2(check(), "torn or lost write seen");
        for (const auto& p : writers)
            p->waitForFinished(0);
    }
    for (const auto& p : writers) {
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
    QVERIFY(check());
    QVERIFY(reads > 10);
    for (int i = 0; i < Writers; ++i)
        QCOMPARE(seen[i], writesEach());
    const settings::IniFile ini(path);
    QCOMPARE(ini.readSection(u"Subscribes"_s).size(), Writers * writesEach());
    const QString last = QString::number(writesEach() - 1);
    QCOMPARE(ini.readString(u"w0"_s, u"k"_s + last, {}), u"значение "_s + last);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == u"--writer"_s)
        return runWriter(args.at(2), args.at(3));
    TestIniConcurrency test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_IniConcurrency.moc"
