// The main window on screens too small for its fixed client area, and on one large enough.
// Each CTest entry runs this on its own screen (offscreen platform configuration and scale factor);
// TELVARIX_EXPECT_SCROLL says whether the window should fall back to scrolling there.
#include <memory>

#include <QtTest>
#include <QtWidgets>

#include "app/Unit1.h"
#include "app/Widgets.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/TestSupport.h"

namespace {

QRect rectIn(const QWidget* w, const QWidget* ancestor)
{
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowStaysOnScreen();
    void exitReachableByScrolling();

private:
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
    std::unique_ptr<TForm1> m_form;
    bool m_expectScroll = false;

    TForm1& makeForm()
    {
        m_form = std::make_unique<TForm1>(QStringList{});
        m_form->FormCreate();
        m_form->Timer1->stop();
        m_form->show();
        return *m_form;
    }
};

void TestScreenFit::init()
{
    m_expectScroll = qEnvironmentVariable("TELVARIX_EXPECT_SCROLL") == u"1";
    m_folder = std::make_unique<testsupport::ProgramFolder>();
}

void TestScreenFit::cleanup()
{
    m_form.reset();
    m_folder.reset();
}

void TestScreenFit::windowStaysOnScreen()
{
    TForm1& form = makeForm();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect area = form.screen()->availableGeometry();
    qInfo("screen %s, scale %s, window frame %s", qPrintable(describe(area)), qgetenv("QT_SCALE_FACTOR").constData(),
          qPrintable(describe(form.frameGeometry())));
    QVERIFY2(area.contains(form.frameGeometry()), qPrintable(describe(form.frameGeometry())));

    auto* scroll = form.findChild<QScrollArea*>(QStringLiteral("Panel1Scroll"));
    auto* panel = form.findChild<QWidget*>(QStringLiteral("Panel1"));
    QVERIFY(panel);
    if (!m_expectScroll) {
        QVERIFY(!scroll);
        QCOMPARE(form.centralWidget(), panel);
        QCOMPARE(form.size(), QSize(1310, 629));
        return;
    }
    QVERIFY(scroll);
    QCOMPARE(form.centralWidget(), scroll);
    QCOMPARE(scroll->widget(), panel);
    QVERIFY(form.width() < 1310 || form.height() < 629);
    QCOMPARE(form.minimumSize(), form.maximumSize()); // still a fixed border
    // The content keeps the size it was laid out for, so nothing in it is squeezed or cut.
    QVERIFY2(panel->width() >= 1310 && panel->height() >= 629 - 19, qPrintable(describe(panel->geometry())));
    QCOMPARE(form.RzPageControl1->size(), QSize(964, 365));
    // The status bar stays whole along the window's bottom edge.
    const QRect status = rectIn(form.RzStatusBar1, &form);
    QCOMPARE(status.bottom(), form.height() - 1);
    const QRect clock = rectIn(form.RzClockStatus1, &form);
    QVERIFY2(clock.right() <= form.width() && clock.width() > 0, qPrintable(describe(clock)));
    QVERIFY(rectIn(form.ProgressBar1, &form).right() < clock.left());
}

void TestScreenFit::exitReachableByScrolling()
{
    if (!m_expectScroll)
        QSKIP("the window fits this screen: nothing to scroll");
    TForm1& form = makeForm();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* scroll = form.findChild<QScrollArea*>(QStringLiteral("Panel1Scroll"));
    QVERIFY(scroll);
    QWidget* viewport = scroll->viewport();
    const auto exitIn = [&] { return rectIn(form.RzBitBtn12, viewport); };
    // At the start the button lies beyond the visible part: this screen really is too small.
    QVERIFY2(!viewport->rect().contains(exitIn()), qPrintable(describe(exitIn())));
    QVERIFY(scroll->horizontalScrollBar()->isVisible());

    scroll->ensureWidgetVisible(form.RzBitBtn12);
    QTRY_VERIFY2(viewport->rect().contains(exitIn()), qPrintable(describe(exitIn())));
    QVERIFY(form.RzBitBtn12->isVisible());
    QCOMPARE(form.RzBitBtn12->text(), QStringLiteral("Выход"));
    // The viewport itself lies within the window, so what it shows is on the screen.
    QVERIFY(form.rect().contains(rectIn(viewport, &form)));
}

TELVARIX_GUI_TEST_MAIN(TestScreenFit)
#include "tst_ScreenFit.moc"
