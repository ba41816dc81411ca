// The program's message boxes, shown for real and answered by key presses.
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/MessDlgs.h"
#include "app/OwnIcons.h"
#include "tests/support/GuiTestMain.h"

namespace {

// Answers the next modal box with a key once it is shown, and reports what it saw.
struct BoxProbe
{
    QSize size;
    QString message;
    QString editText;
    QImage image;
    // The timer captures this, so the probe must outlive the blocking call that shows the box,
    // which each test ensures by keeping it on the stack around that call. The 50 ms delay lets
    // the box appear first; a failing QVERIFY inside only records the failure and leaves the
    // callback.
    void answer(int key, const QString& type = QString())
    {
        QTimer::singleShot(50, [this, key, type] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            size = box->size();
            // Children are found by object name; any that are missing leave their field in its
            // default state.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("Message")))
                message = label->text();
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("Image")))
                image = label->pixmap().toImage();
            if (auto* edit = box->findChild<QLineEdit*>(QStringLiteral("Edit"))) {
                // A null type leaves the edit as it is, while an empty non-null string clears it;
                // this is why inputTextOkEmptyAndLimit passes QString(QLatin1String("")).
                if (!type.isNull()) {
                    edit->clear();
                    edit->insert(type); // typed text; keyClicks handles ASCII only
                }
                editText = edit->text();
            }
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key(key));
        });
    }
};

} // namespace

class TestMessDlgs : public QObject
{
    Q_OBJECT

private slots:
    // Escape on a box whose only button is OK still answers OK; a \r in the text becomes \n in the
    // label, and the icon must match the program's own 32-pixel information icon.
    void escapeInShowInfoIsOk()
    {
        BoxProbe probe;
        probe.answer(Qt::Key_Escape);
        QCOMPARE(ShowInfo(QStringLiteral("Первая\rвторая")), TModalResult::OK);
        QCOMPARE(probe.message, QStringLiteral("Первая\nвторая"));
        QCOMPARE(probe.image, app::ownIcon(u"dialog-information").pixmap(32, 32).toImage());
    }

    void shortTextIsAsWideAsButtonRow()
    {
        // This box is never shown; it is used only for its font and its dialog-unit conversion, so
        // the expected width uses the same metrics as the box that is shown.
        TMessageForm ref;
        BoxProbe probe;
        probe.answer(Qt::Key_Return);
        ShowError(QStringLiteral("a"));
        QCOMPARE(probe.image, app::ownIcon(u"dialog-error").pixmap(32, 32).toImage());
        // Icon width, a 10-unit gap and the text width. The box is this wide or 50 dialog units
        // wide, whichever is larger, plus 8 units of margin on each side.
        const int iconAndText = 32 + ref.dluX(10) + QFontMetrics(ref.font()).horizontalAdvance(QStringLiteral("a"));
        QCOMPARE(probe.size.width(), std::max(iconAndText, ref.dluX(50)) + 2 * ref.dluX(8));
    }

    void longTextWrapsAtHalfTheScreen()
    {
        BoxProbe probe;
        probe.answer(Qt::Key_Return);
        // Four hundred repeats make a single line thousands of pixels wide, so the text must wrap:
        // the width stays within half the screen plus 32 for the icon and 200 of slack, and the
        // wrapped lines make the box taller than 100.
        ShowInfo(QString(QStringLiteral("слово ")).repeated(400));
        const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
        QVERIFY2(probe.size.width() <= half + 32 + 200, qPrintable(QString::number(probe.size.width())));
        QVERIFY(probe.size.height() > 100);
    }

    void inputTextCancelKeepsInitial()
    {
        BoxProbe probe;
        // Text typed before Escape must not leak: value receives the initial text, neither
        // "другое" nor its earlier "x", and pressed reports Cancel.
        probe.answer(Qt::Key_Escape, QStringLiteral("другое"));
        QString value = QStringLiteral("x");
        TModalResult pressed = TModalResult::OK;
        QVERIFY(!InputText(QStringLiteral("Шаблон"), QStringLiteral("Имя"), QStringLiteral("начало"), value, &pressed));
        QCOMPARE(value, QStringLiteral("начало"));
        QCOMPARE(pressed, TModalResult::Cancel);
    }

    void inputTextOkEmptyAndLimit()
    {
        BoxProbe probe;
        // The empty non-null string makes the probe clear the field, so OK returns an empty value
        // instead of "init".
        probe.answer(Qt::Key_Return, QString(QLatin1String("")));
        QString value;
        QVERIFY(InputText(QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("init"), value));
        QCOMPARE(value, QString());

        BoxProbe longProbe;
        // Three hundred characters are inserted, but the value comes back cut to 255, the edit's
        // length limit.
        longProbe.answer(Qt::Key_Return, QString(300, u'я'));
        QVERIFY(InputText(QStringLiteral("c"), QStringLiteral("p"), QString(), value));
        QCOMPARE(value, QString(255, u'я'));
    }

    void scriptedAnswersAndUnattended()
    {
        // Drains anything recorded by earlier tests, so the count below starts at zero.
        MessDlgs::takeShown();
        // A queued answer replaces the box: InputText returns OK with this text, and the box is
        // still recorded with its caption.
        MessDlgs::setNextAnswer(TModalResult::OK, QStringLiteral("ответ"));
        QString value;
        QVERIFY(InputText(QStringLiteral("Заголовок"), QStringLiteral("Вопрос"), QString(), value));
        QCOMPARE(value, QStringLiteral("ответ"));
        const QList<MessDlgs::ShownBox> shown = MessDlgs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).caption, QStringLiteral("Заголовок"));

        QStringList logged;
        // In unattended mode no box is shown: ShowInfo returns OK and InputText returns false,
        // while the sink receives the texts, one call per \r-separated line; for the input box it
        // receives the prompt and not the caption.
        MessDlgs::setUnattended([&logged](const QString& line) { logged << line; });
        QCOMPARE(ShowInfo(QStringLiteral("раз\rдва")), TModalResult::OK);
        QVERIFY(!InputText(QStringLiteral("c"), QStringLiteral("вопрос"), QStringLiteral("i"), value));
        // Clears the sink before later tests run.
        MessDlgs::setUnattended({});
        QCOMPARE(logged, QStringList({QStringLiteral("раз"), QStringLiteral("два"), QStringLiteral("вопрос")}));
    }
};

TELVARIX_GUI_TEST_MAIN(TestMessDlgs)
#include "tst_MessDlgs.moc"
