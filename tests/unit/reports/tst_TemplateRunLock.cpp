// One run of a template at a time: the lock another run holds is seen, and only for its template.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "reports/TemplateRunLock.h"

using namespace Qt::StringLiterals;

class TestTemplateRunLock : public QObject
{
    Q_OBJECT

private slots:
    void heldLockIsSeenForItsTemplateOnly_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("sameFolder");
        QTest::addColumn<bool>("running");
        QTest::newRow("the same template") << u"Эвакуация"_s << true << true;
        QTest::newRow("other letter case") << u"ЭВАКУАЦИЯ"_s << true << true;
        QTest::newRow("another template") << u"Эвакуация 2"_s << true << false;
        QTest::newRow("a name with a slash") << u"Эвакуация/"_s << true << false;
        QTest::newRow("another program folder") << u"Эвакуация"_s << false << false;
    }
    void heldLockIsSeenForItsTemplateOnly()
    {
        QFETCH(QString, asked);
        QFETCH(bool, sameFolder);
        QFETCH(bool, running);
        QTemporaryDir one;
        QTemporaryDir other;
        const auto held = reports::TemplateRunLock::tryLock(one.path(), u"Эвакуация"_s);
        QVERIFY(held);
        const QString folder = sameFolder ? one.path() : other.path();
        QCOMPARE(reports::isTemplateRunning(folder, asked), running);
        // Asking does not take the lock: the answer stays, and a run is refused exactly when it is running.
        QCOMPARE(reports::isTemplateRunning(folder, asked), running);
        QCOMPARE(reports::TemplateRunLock::tryLock(folder, asked) == nullptr, running);
    }

    void endedRunFreesItsTemplate()
    {
        QTemporaryDir folder;
        auto held = reports::TemplateRunLock::tryLock(folder.path(), u"Эвакуация"_s);
        QVERIFY(held);
        QVERIFY(!reports::TemplateRunLock::tryLock(folder.path(), u"Эвакуация"_s));
        held.reset();
        QVERIFY(!reports::isTemplateRunning(folder.path(), u"Эвакуация"_s));
        QVERIFY(reports::TemplateRunLock::tryLock(folder.path(), u"Эвакуация"_s));
    }

    // "/status" asks whether a run holds the lock: it creates no file and changes no file's times,
    // whether the lock is held, free, or never made.
    void askingWritesNothing_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("held") << true;
        QTest::newRow("free") << false;
    }
    void askingWritesNothing()
    {
        QFETCH(bool, held);
        QTemporaryDir folder;
        QTemporaryDir never;
        QVERIFY(!reports::isTemplateRunning(never.path(), u"Эвакуация"_s));
        QVERIFY(QDir(never.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

        auto lock = reports::TemplateRunLock::tryLock(folder.path(), u"Эвакуация"_s);
        QVERIFY(lock);
        if (!held)
            lock.reset();
        const QString path = reports::templateLockPath(folder.path(), u"Эвакуация"_s);
        const QDateTime longAgo(QDate(2026, 1, 1), QTime(3, 0));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite)); // Windows sets times only through a handle that may write
        QVERIFY(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
        QVERIFY(file.setFileTime(longAgo, QFileDevice::FileAccessTime));
        file.close();
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        QCOMPARE(reports::isTemplateRunning(folder.path(), u"Эвакуация"_s), held);
        QCOMPARE(reports::oldestRunInProgress(folder.path()).isValid(), held);
        const QFileInfo after(path);
        QCOMPARE(after.fileTime(QFileDevice::FileModificationTime), longAgo);
        QCOMPARE(after.permissions() & QFileDevice::WriteOwner, QFileDevice::Permissions());
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTemplateRunLock)
#include "tst_TemplateRunLock.moc"
