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

// Qt's raster engine rounds antialiased edges differently from one processor to the next, so a
// stored PNG and the SVG drawn now agree only within a few levels. Compared premultiplied, so the
// colour of an all but transparent edge pixel does not count.
struct RasterDifference
{
    int largest = 0; // the largest difference of one channel, in levels
    int beyond = 0;  // pixels with a channel more than Levels apart
    int allowed = 0; // how many such pixels may be
    static constexpr int Levels = 8;

    bool matches() const { return beyond <= allowed; }
    QByteArray describe() const
    {
        return QByteArray("a PNG older than its SVG: largest difference ") + QByteArray::number(largest) + " levels, " +
               QByteArray::number(beyond) + " pixels more than " + QByteArray::number(Levels) + " levels apart (at most " +
               QByteArray::number(allowed) + ")";
    }
};

RasterDifference compareRasters(const QImage& stored, const QImage& drawn)
{
    const QImage a = stored.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    RasterDifference diff;
    if (a.size() != b.size()) {
        diff.largest = 255;
        diff.beyond = a.width() * a.height();
        return diff;
    }
    // One pixel in a hundred, and at least one: an edge pixel rounded the other way.
    diff.allowed = std::max(1, a.width() * a.height() / 100);
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qAlpha(rowA[x]) - qAlpha(rowB[x])), std::abs(qRed(rowA[x]) - qRed(rowB[x])),
                                    std::abs(qGreen(rowA[x]) - qGreen(rowB[x])), std::abs(qBlue(rowA[x]) - qBlue(rowB[x]))});
            diff.largest = std::max(diff.largest, d);
            if (d > RasterDifference::Levels)
                ++diff.beyond;
        }
    }
    return diff;
}

// The icon's pixmap is the stored PNG itself, not a drawing of its own. Compared premultiplied on
// both sides: the pixmap is premultiplied, and turning it back into straight alpha rounds
// semi-transparent pixels by whichever SIMD routine Qt picked for this processor.
bool sameStoredPixels(const QImage& shown, const QImage& stored)
{
    return shown.convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
           stored.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The SVG at `svg` with `from` replaced by `to`, written where `dir` is.
QString changedSvg(const QString& svg, const QTemporaryDir& dir, const QByteArray& from, const QByteArray& to)
{
    QFile in(svg);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = in.readAll();
    if (!text.contains(from))
        return {};
    text.replace(from, to);
    const QString path = dir.filePath(QFileInfo(svg).fileName());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        return {};
    return path;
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
            const RasterDifference diff = compareRasters(stored, app::drawnIcon(drawn, size));
            QVERIFY2(diff.matches(), diff.describe().constData());
            QVERIFY(sameStoredPixels(icon.pixmap(size, size).toImage(), stored));
        }
    }

    // The exact comparison above still sees an icon changed by one level in one pixel, or another icon.
    void storedPixelComparisonSeesAChange_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("oneLevel");
        QTest::newRow("one pixel one level redder") << u"dialog-error"_s << true;
        QTest::newRow("another icon") << u"dialog-warning"_s << false;
    }

    void storedPixelComparisonSeesAChange()
    {
        QFETCH(QString, other);
        QFETCH(bool, oneLevel);
        for (const int size : app::OwnIconSizes) {
            const QImage stored(u":/actions/dialog-error-%1.png"_s.arg(size));
            QVERIFY(sameStoredPixels(app::ownIcon(u"dialog-error"_s).pixmap(size, size).toImage(), stored));
            QImage changed = QImage(u":/actions/%1-%2.png"_s.arg(other).arg(size)).convertToFormat(QImage::Format_ARGB32);
            if (oneLevel) {
                // The first opaque pixel, so the change survives premultiplying.
                bool done = false;
                for (int y = 0; y < changed.height() && !done; ++y)
                    for (int x = 0; x < changed.width() && !done; ++x) {
                        const QRgb p = changed.pixel(x, y);
                        if (qAlpha(p) == 255) {
                            changed.setPixel(x, y, qRgba(qRed(p) < 255 ? qRed(p) + 1 : 254, qGreen(p), qBlue(p), 255));
                            done = true;
                        }
                    }
                QVERIFY2(done, "the icon has no opaque pixel to change");
            }
            QVERIFY(!sameStoredPixels(app::ownIcon(u"dialog-error"_s).pixmap(size, size).toImage(), changed));
        }
    }

    // The tolerance takes another machine's rounding, never a changed drawing.
    void comparisonToleratesRoundingOnly_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<int>("noise");
        QTest::addColumn<bool>("matches");
        QTest::newRow("rounded a few levels apart") << QByteArray() << QByteArray() << 3 << true;
        // dialog-error's circle 32 levels greener, or one unit to the right.
        QTest::newRow("recoloured") << QByteArrayLiteral("#d23a2a") << QByteArrayLiteral("#d25a2a") << 0 << false;
        QTest::newRow("moved") << QByteArrayLiteral("cx=\"16\"") << QByteArrayLiteral("cx=\"17\"") << 0 << false;
    }

    void comparisonToleratesRoundingOnly()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(int, noise);
        QFETCH(bool, matches);
        const QString svg = qEnvironmentVariable("TELVARIX_SOURCE_DIR") + u"/app/resources/actions/dialog-error.svg"_s;
        QTemporaryDir dir;
        const QString drawnFrom = from.isEmpty() ? svg : changedSvg(svg, dir, from, to);
        QVERIFY2(!drawnFrom.isEmpty(), "the SVG no longer holds what the row changes");
        for (const int size : app::OwnIconSizes) {
            const QImage stored(u":/actions/dialog-error-%1.png"_s.arg(size));
            QImage drawn = app::drawnIcon(QIcon(drawnFrom), size).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // Every colour channel of every opaque enough pixel off by `noise` levels, alternately up and down.
            for (int y = 0; y < drawn.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(drawn.scanLine(y));
                for (int x = 0; x < drawn.width(); ++x) {
                    const int d = (x + y) % 2 ? noise : -noise;
                    const int a = qAlpha(row[x]);
                    const auto shift = [&](int c) { return std::clamp(c + d, 0, a); };
                    row[x] = qRgba(shift(qRed(row[x])), shift(qGreen(row[x])), shift(qBlue(row[x])), a);
                }
            }
            const RasterDifference diff = compareRasters(stored, drawn);
            QVERIFY2(diff.matches() == matches, diff.describe().constData());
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
