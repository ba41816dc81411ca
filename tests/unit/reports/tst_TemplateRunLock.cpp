// One run of a template at a time: the lock another run holds is seen, and only for its template.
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
};

QTEST_GUILESS_MAIN(TestTemplateRunLock)
#include "tst_TemplateRunLock.moc"
