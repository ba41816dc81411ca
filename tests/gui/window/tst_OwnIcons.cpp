// The window's button icons come from the program's own resources and really draw offscreen, so no
// icon theme is searched at start and no button is left blank where the theme lacks a name.
#include <QtTest>
#include <QtWidgets>

#include "app/OwnIcons.h"
#include "app/Unit1.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace {

// At least one pixel that is not fully transparent.
bool drawsSomething(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

} // namespace

class TestOwnIcons : public QObject
{
    Q_OBJECT

private slots:
    void everyResourceIconDraws()
    {
        QStringList names;
        app::initOwnResources();
        for (QDirIterator files(QStringLiteral(":/actions")); files.hasNext();)
            names << QFileInfo(files.next()).completeBaseName();
        QVERIFY(names.size() >= 10);
        for (const QString& name : std::as_const(names)) {
            const QIcon icon = app::ownIcon(name);
            QVERIFY2(!icon.isNull(), qPrintable(name));
            for (int size : {16, 32}) {
                const QImage image = icon.pixmap(size, size).toImage();
                QCOMPARE(image.size(), QSize(size, size));
                QVERIFY2(drawsSomething(image), qPrintable(name));
            }
        }
        QVERIFY(app::ownIcon(u"no-such-icon").isNull());
    }

    void buttonIcons_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::newRow("RzBitBtn1") << u"view-refresh"_s;
        QTest::newRow("RzBitBtn9") << u"go-next"_s;
        QTest::newRow("RzBitBtn10") << u"folder-open"_s;
        QTest::newRow("RzBitBtn11") << u"media-playback-start"_s;
        QTest::newRow("RzBitBtn8") << u"view-refresh"_s;
        QTest::newRow("RzBitBtn19") << u"user-trash"_s;
        QTest::newRow("RzBitBtn18") << u"folder-new"_s;
        QTest::newRow("RzBitBtn21") << u"process-stop"_s;
        QTest::newRow("RzBitBtn12") << u"window-close"_s;
        QTest::newRow("CACertBrowse") << u"folder-open"_s;
        QTest::newRow("checkButton") << u"dialog-ok"_s;
    }

    void buttonIcons()
    {
        QFETCH(QString, icon);
        testsupport::ProgramFolder folder;
        TForm1 form({});
        auto* button = form.findChild<QAbstractButton*>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(button);
        const QImage shown = button->icon().pixmap(16, 16).toImage();
        QVERIFY(drawsSomething(shown));
        QCOMPARE(shown, app::ownIcon(icon).pixmap(16, 16).toImage());
    }
};

TELVARIX_GUI_TEST_MAIN(TestOwnIcons)
#include "tst_OwnIcons.moc"
