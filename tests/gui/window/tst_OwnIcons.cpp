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
    // Every SVG of the program's icons has its PNGs in the resources, drawn from the SVG as it is now
    // (after changing one: build and run render_icons, see app/resources/tools/render_icons.cpp).
    void everyIconIsDrawnFromItsSvg_data()
    {
        QTest::addColumn<QString>("svg");
        QTest::addColumn<QString>("folder");
        const QDir resources(qEnvironmentVariable("TELVARIX_SOURCE_DIR") + u"/app/resources"_s);
        for (const QString& svg : QDir(resources.filePath(u"actions"_s)).entryList({u"*.svg"_s}))
            QTest::newRow(qPrintable(svg)) << resources.filePath(u"actions/"_s + svg) << u"actions"_s;
        for (const QString& svg : resources.entryList({u"outcome-*.svg"_s}))
            QTest::newRow(qPrintable(svg)) << resources.filePath(svg) << u"icons"_s;
    }

    void everyIconIsDrawnFromItsSvg()
    {
        QFETCH(QString, svg);
        QFETCH(QString, folder);
        const QString name = QFileInfo(svg).completeBaseName();
        const QIcon drawn(svg);
        QVERIFY(!drawn.isNull());
        const QIcon icon = app::ownIcon(name, folder);
        QVERIFY(!icon.isNull());
        for (const int size : app::OwnIconSizes) {
            const QImage stored(u":/%1/%2-%3.png"_s.arg(folder, name).arg(size));
            QCOMPARE(stored.size(), QSize(size, size));
            QVERIFY(drawsSomething(stored));
            QVERIFY2(stored == app::drawnIcon(drawn, size), "a PNG older than its SVG");
            QCOMPARE(icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32), stored);
        }
    }

    void unknownIconIsNull() { QVERIFY(app::ownIcon(u"no-such-icon").isNull()); }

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
        form.ensureTaskPage();
        auto* button = form.findChild<QAbstractButton*>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(button);
        const QImage shown = button->icon().pixmap(16, 16).toImage();
        QVERIFY(drawsSomething(shown));
        QCOMPARE(shown, app::ownIcon(icon).pixmap(16, 16).toImage());
    }
};

TELVARIX_GUI_TEST_MAIN(TestOwnIcons)
#include "tst_OwnIcons.moc"
