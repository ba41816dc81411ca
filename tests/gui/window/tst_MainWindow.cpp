// The main window: its controls, layout and start state, the settings-side handlers and the tray.
#include <functional>
#include <memory>

#include <QtTest>
#include <QtWidgets>

#include "app/Unit1.h"
#include "app/Widgets.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/TestSupport.h"

namespace {

// One named control: its kind, the text of its label or caption, and its state at start.
struct Control
{
    // Object name the control must carry and the test row's name; the CONTROL macro stringises the
    // member name, so it always matches the TForm1 member that the row reads.
    const char* name;
    // Class name given to QObject::inherits, so a subclass of the kind also passes; the clock is
    // named with its namespace, app::ClockLabel.
    const char* kind;
    // Expected result of labelOf, in UTF-16; nullptr means neither button text nor a buddy label,
    // and is compared against an empty QString.
    const char16_t* label;
    // State just after makeForm and ensureTaskPage, with the window shown and the first page
    // current.
    bool enabled;
    // Compared with QWidget::isVisible, so anything inside a closed group or inside a page that is
    // not current counts as not visible.
    bool visible;
    // Returns the matching TForm1 member, so the test can check that the widget found by name is
    // that very pointer and not another widget carrying the same name.
    QWidget* (*member)(TForm1&);
};

// One argument gives both the string (#n) and the member the lambda returns (f.n), so the name and
// the pointer cannot drift apart, and a renamed member stops the build rather than failing
// quietly.
#define CONTROL(n, kind, label, enabled, visible)                                                                                \
    {                                                                                                                            \
#n, kind, label, enabled, visible, [](TForm1 & f) -> QWidget* { return f.n; }                                            \
    }

// Walked by namedControls_data, one test row per entry, in the order the entries appear: settings
// bar, template page, task page, then the bottom of the window.
const Control controls[] = {
    CONTROL(RzGroupBar1, "QScrollArea", nullptr, true, true),
    CONTROL(Edit1, "QLineEdit", u"Адреc сервера TLX", true, true),
    CONTROL(Edit2, "QLineEdit", u"Логин", true, true),
    CONTROL(AdvEdit2, "QLineEdit", u"Пароль", true, true),
    CONTROL(RzBitBtn1, "QPushButton", u"Подключиться", true, true),
    CONTROL(Edit4, "QLineEdit", nullptr, true, true),
    CONTROL(Edit5, "QLineEdit", nullptr, true, true),
    CONTROL(RzBitBtn14, "QPushButton", nullptr, true, false),
    CONTROL(Edit6, "QLineEdit", u"Имя сервера", true, true),
    CONTROL(RzNumericEdit1, "QSpinBox", u"Порт", true, true),
    CONTROL(Edit7, "QLineEdit", u"Пользователь", true, true),
    CONTROL(AdvEdit1, "QLineEdit", u"Пароль", true, true),
    CONTROL(RzCheckBox12, "QCheckBox", u"Задать тему письма вручную", true, true),
    CONTROL(Edit8, "QLineEdit", u"Тема письма", false, true),
    CONTROL(RzCheckBox8, "QCheckBox", u"Без авторизации", true, true),
    CONTROL(RzCheckBox9, "QCheckBox", u"Использовтаь SSL", true, true),
    CONTROL(RzBitBtn9, "QPushButton", u"Отправить тест", true, true),
    CONTROL(RzBitBtn13, "QPushButton", nullptr, true, false),
    // The additional settings group is closed at start: its fields are not visible.
    CONTROL(RzBitBtn10, "QPushButton", u"Директория для копирования отчетов", true, false),
    CONTROL(RzCheckBox10, "QCheckBox", u"Не добавлять время в название файлов отчетов", true, false),
    CONTROL(Edit3, "QLineEdit", u"Логин администратора ПК", true, false),
    CONTROL(AdvEdit3, "QLineEdit", u"Пароль", true, false),
    CONTROL(RzCheckBox13, "QCheckBox", u"Скрыть в трей при запуске", true, false),
    CONTROL(HotKey1, "QKeySequenceEdit", nullptr, true, false),
    CONTROL(RzBitBtn17, "QPushButton", nullptr, true, false),
    CONTROL(CACertEdit, "QLineEdit", u"Сертификат УЦ (PEM)", true, false),
    CONTROL(CACertBrowse, "QPushButton", nullptr, true, false),

    CONTROL(RzPageControl1, "QTabWidget", nullptr, true, true),
    CONTROL(RzListView2, "QTreeWidget", nullptr, true, true),
    CONTROL(RzBitBtn2, "QPushButton", u"Добавить шабл.", true, true),
    CONTROL(RzBitBtn3, "QPushButton", u"Удалить шабл.", true, true),
    CONTROL(RzBitBtn15, "QPushButton", u"Редактировать", true, true),
    CONTROL(RzBitBtn16, "QPushButton", u"Сохранить", false, true),
    CONTROL(RzListView1, "QTreeWidget", nullptr, false, true),
    CONTROL(RzListBox2, "QListWidget", nullptr, false, true),
    CONTROL(RzBitBtn4, "QPushButton", u"Добавить в обр.", false, true),
    CONTROL(RzBitBtn5, "QPushButton", u"Удалить из обр.", false, true),
    CONTROL(RzComboBox1, "QComboBox", u"Действие", false, true),
    CONTROL(RzComboBox3, "QComboBox", u"Период для отчетов УРВ", false, true),
    CONTROL(RzComboBox4, "QComboBox", u"Период для отчетов сист. соб.\nи отраб. время расширенный", false, true),
    CONTROL(RzComboBox2, "QComboBox", u"Формат сохранения", false, true),
    CONTROL(RzListBox1, "QListWidget", nullptr, false, true),
    CONTROL(RzBitBtn6, "QPushButton", u"Добавить Email", false, true),
    CONTROL(RzBitBtn7, "QPushButton", u"Удалить Email", false, true),
    CONTROL(RzBitBtn11, "QPushButton", u"Выполнить шаблон рассылки", true, true),

    // The task page is not the current one at start.
    CONTROL(RzListView3, "QTreeWidget", nullptr, true, false),
    CONTROL(RzBitBtn8, "QPushButton", u"Обновить", true, false),
    CONTROL(RzBitBtn19, "QPushButton", u"Удалить задачу", true, false),
    CONTROL(RzBitBtn20, "QPushButton", u"Удалить задачу", true, false),
    CONTROL(RzComboBox5, "QComboBox", u"Шаблон рассылки", true, false),
    CONTROL(RzComboBox6, "QComboBox", u"Тип запуска задания", true, false),
    CONTROL(AdvDateTimePicker1, "QDateTimeEdit", u"Время запуска", true, false),
    CONTROL(RzCheckBox1, "QCheckBox", u"Понедельник", false, false),
    CONTROL(RzCheckBox2, "QCheckBox", u"Вторник", false, false),
    CONTROL(RzCheckBox3, "QCheckBox", u"Среда", false, false),
    CONTROL(RzCheckBox4, "QCheckBox", u"Четверг", false, false),
    CONTROL(RzCheckBox5, "QCheckBox", u"Пятница", false, false),
    CONTROL(RzCheckBox6, "QCheckBox", u"Суббота", false, false),
    CONTROL(RzCheckBox7, "QCheckBox", u"Воскресенье", false, false),
    CONTROL(RzCheckList2, "QListWidget", u"Месяцы", false, false),
    CONTROL(RzCheckList1, "QListWidget", u"Дни", false, false),
    CONTROL(RzCheckBox11, "QCheckBox", u"Интерактивный режим", true, false),
    CONTROL(RzBitBtn18, "QPushButton", u"Создать задачу", true, false),

    CONTROL(Memo1, "QPlainTextEdit", nullptr, true, true),
    CONTROL(RzBitBtn21, "QPushButton", u"Прервать", true, true),
    CONTROL(RzBitBtn12, "QPushButton", u"Выход", true, true),
    CONTROL(RzStatusBar1, "QStatusBar", nullptr, true, true),
    CONTROL(RzStatusPane1, "QLabel", nullptr, true, true),
    CONTROL(ProgressBar1, "QProgressBar", nullptr, true, true),
    CONTROL(RzClockStatus1, "app::ClockLabel", nullptr, true, true),
};

#undef CONTROL

// A button with its own text is labelled by that text; any other widget, or a button with empty
// text, is labelled by a QLabel in the same window whose buddy it is. The first such label found
// wins. With none the result is empty, which matches a nullptr label in the table; for example
// Edit1 has no text of its own, so the label buddied to it supplies the caption.
QString labelOf(QWidget* w)
{
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty())
        return button->text();
    // Searches the whole top-level window, so a label placed anywhere in it counts, not only one
    // that shares the field's parent.
    for (QLabel* label : w->window()->findChildren<QLabel*>())
        if (label->buddy() == w)
            return label->text();
    return QString();
}

// Maps the widget's origin through its parents into ancestor's coordinates; QWidget::mapTo needs
// ancestor to be in that parent chain.
QPoint topLeftIn(const QWidget* w, const QWidget* ancestor)
{
    return w->mapTo(ancestor, QPoint(0, 0));
}

// Geometry in ancestor's coordinates, so widgets with different parents can be compared on one
// grid.
QRect rectIn(const QWidget* w, const QWidget* ancestor)
{
    return QRect(topLeftIn(w, ancestor), w->size());
}

// split always returns at least one element, so an empty log, or a log that ends in a newline,
// yields an empty string rather than failing.
QString lastLogLine(const TForm1& form)
{
    return form.Memo1->toPlainText().split(u'\n').constLast();
}

// Shows the task page, which lists the tasks. Wine cannot count a Task Scheduler folder's tasks
// (IRegisteredTaskCollection::get_Count is not implemented), so there the listing's error is the only
// one allowed; anywhere else no box may show.
void showTaskPage(TForm1& form)
{
    // Called first so that the boxes read after the switch are only those the switch showed.
    MessDlgs::takeShown();
    // Under Wine a do-nothing handler is installed for the switch only; the call that follows the
    // switch passes an empty function whether or not one was set here.
    if (testsupport::underWine())
        MessDlgs::setUnattended([](const QString&) {});
    // Making the page current is what starts its listing of tasks, so any error box appears during
    // this call.
    form.RzPageControl1->setCurrentWidget(form.TabSheet2);
    MessDlgs::setUnattended({});
    // Each recorded box carries its text, which is used both to recognise the tolerated pair and
    // to report failures.
    QList<testsupport::Box> boxes = testsupport::shownBoxes();
    // An escaped error shows two boxes: the fixed text, then the error itself.
    if (testsupport::underWine() && boxes.size() == 2 &&
        boxes.first().text == QStringLiteral("Произошла ошибка в ходе выполнения действия") &&
        boxes.last().text.startsWith(QStringLiteral("get_Count(tasks): 0x80004001")))
        boxes.clear();
    // Joins every text so that a failure message names every unexpected box.
    QStringList texts;
    for (const testsupport::Box& box : std::as_const(boxes))
        texts << box.text;
    // Passes only when nothing remains: elsewhere any box fails; under Wine anything other than
    // that exact two-box pair fails.
    QVERIFY2(boxes.isEmpty(), qPrintable(texts.join(QStringLiteral(" | "))));
}

} // namespace

// Each private slot is a test; Qt Test runs init before and cleanup after every one, and each slot
// ending in _data supplies the rows of the test whose name it extends.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void namedControls_data();
    void namedControls();
    void windowFrameAndRegions();
    void settingsGroups();
    void choiceBoxes_data();
    void choiceBoxes();
    void taskPageLists();
    void taskPageBuiltWhenFirstShown();
    void buttonsShowTheirWholeText();

    void noAuthEmptiesAndLocksSmtpPassword();
    void subjectFieldFollowsItsBox();
    void showPasswordButtons_data();
    void showPasswordButtons();
    void folderButton_data();
    void folderButton();
    void clockDoubleClickMakesSizeable();

    void minimisingGoesToTray_data();
    void minimisingGoesToTray();
    void hideOnStartAtFirstTick_data();
    void hideOnStartAtFirstTick();

private:
    // Created fresh for each test in init and destroyed after the form in cleanup.
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
    // Held as a member so that cleanup destroys the window even when a check returns early.
    std::unique_ptr<TForm1> m_form;

    // Builds the window with an empty argument list, runs FormCreate, optionally stops Timer1,
    // then shows it, replacing any form built earlier. hideOnStartAtFirstTick builds its form by
    // hand instead, so Timer1 keeps running there.
    TForm1& makeForm(bool stopTimers = true)
    {
        m_form = std::make_unique<TForm1>(QStringList{});
        m_form->FormCreate();
        if (stopTimers) {
            // Stopped after FormCreate and before show, so the timer cannot act on the window
            // while a test inspects it.
            m_form->Timer1->stop();
        }
        // Shown last, so the isVisible checks in the tests reflect the laid-out start state.
        m_form->show();
        return *m_form;
    }
};

void TestMainWindow::init()
{
    // A new folder for each test, so files left by one test do not reach the next.
    m_folder = std::make_unique<testsupport::ProgramFolder>();
}

void TestMainWindow::cleanup()
{
    // The form is destroyed before the folder, the reverse of the order in which they were
    // created.
    m_form.reset();
    m_folder.reset();
    // Undoes the tray probe and the folder dialog answers a test may have set, and takes any
    // dialogs it left recorded, so the next test starts from nothing.
    app::SystemTray::setAvailabilityProbe({});
    app::FolderDialog::clearNextAnswers();
    app::FolderDialog::takeShown();
}

void TestMainWindow::namedControls_data()
{
    QTest::addColumn<int>("index");
    // Each row is named after its control and carries only its index into controls.
    for (int i = 0; i < int(std::size(controls)); ++i)
        QTest::newRow(controls[i].name) << i;
}

void TestMainWindow::namedControls()
{
    QFETCH(int, index);
    const Control& c = controls[index];
    TForm1& form = makeForm();
    // The task page's controls exist but stay hidden, which matches visible false for them in the
    // table.
    form.ensureTaskPage(); // built, not shown

    // Searching from the form checks that the name is unique in the whole window; a second widget
    // with the same name gives a count above one.
    const auto found = form.findChildren<QWidget*>(QString::fromLatin1(c.name));
    QCOMPARE(found.size(), 1);
    QWidget* w = found.constFirst();
    QCOMPARE(w, c.member(form));
    // On failure the message gives the widget's actual class name.
    QVERIFY2(w->inherits(c.kind), w->metaObject()->className());
    // A nullptr label in the table expects an empty result.
    QCOMPARE(labelOf(w), c.label ? QString::fromUtf16(c.label) : QString());
    QCOMPARE(w->isEnabled(), c.enabled);
    QCOMPARE(w->isVisible(), c.visible);
}

// A button narrower than its text and icon cuts the text and hides the icon's left part.
void TestMainWindow::buttonsShowTheirWholeText()
{
    TForm1& form = makeForm();
    // Visits each page in turn, because only the current page's buttons are visible and the loop
    // skips hidden ones; the task page goes through showTaskPage so that it is built and its box
    // check applies.
    for (QWidget* page : {form.TabSheet1, form.TabSheet2}) {
        if (page == form.TabSheet2)
            showTaskPage(form);
        else
            form.RzPageControl1->setCurrentWidget(page);
        // A failed QVERIFY2 inside showTaskPage returns only from that function, so the test stops
        // here itself.
        if (QTest::currentTestFailed())
            return;
        for (QPushButton* button : form.findChildren<QPushButton*>()) {
            // Hidden buttons and buttons without text are skipped.
            if (!button->isVisible() || button->text().isEmpty())
                continue;
            // The option is filled as the button paints itself, so the style computes the same
            // contents rectangle it uses when drawing.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            // room is the width left inside the button's frame and margins.
            const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
            // needed is the text's advance plus, where there is an icon, its width and a 4 px gap;
            // for example 80 px of text with a 16 px icon needs 100 px.
            const int needed = button->fontMetrics().horizontalAdvance(button->text()) +
                               (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
            // The message reads "name: room px for needed".
            QVERIFY2(needed <= room,
                     qPrintable(QStringLiteral("%1: %2 px for %3").arg(button->objectName()).arg(room).arg(needed)));
        }
    }
}

void TestMainWindow::windowFrameAndRegions()
{
    TForm1& form = makeForm();
    // Compared exactly, including the bracketed part.
    QCOMPARE(form.windowTitle(), QStringLiteral("TelvarixReportSend ver. 14.5 (для версий Telvarix Soft не ниже 3.x)"));
    // With minimum equal to maximum, the size is held at the 1310 by 629 checked just above.
    QCOMPARE(form.size(), QSize(1310, 629));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    // Minimise and the system menu are offered, maximise is not, and the fixed-size border hint is
    // set.
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    // The font is set in pixels; a font set in points would report a pixelSize of -1.
    QCOMPARE(form.font().pixelSize(), 11);
    // QFontInfo gives the family actually resolved, so the expected family depends on whether
    // Tahoma is installed.
    const bool hasTahoma = QFontDatabase::families().contains(QStringLiteral("Tahoma"));
    QCOMPARE(QFontInfo(form.font()).family(), hasTahoma ? QStringLiteral("Tahoma") : QStringLiteral("Liberation Sans"));
    // Every text of the window is drawn in that font, whatever its container.
    for (QWidget* w : form.findChildren<QWidget*>()) {
        // Only widgets that draw their own text are checked; containers, views and the rest are
        // skipped.
        if (!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) &&
            !qobject_cast<QComboBox*>(w))
            continue;
        const QFontInfo info(w->font());
        // Compared against the form's resolved family, so the check holds whichever of the two
        // families was picked.
        QVERIFY2(info.pixelSize() == 11 && info.family() == QFontInfo(form.font()).family(), qPrintable(w->objectName()));
    }
    QVERIFY(!form.windowIcon().isNull());
    QVERIFY(!form.RzTrayIcon1->icon().isNull());

    // The first page is current at start.
    QCOMPARE(form.RzPageControl1->currentWidget(), form.TabSheet1);
    QCOMPARE(form.RzPageControl1->tabText(0), QStringLiteral("Шаблоны рассылки"));
    QCOMPARE(form.RzPageControl1->tabText(1), QStringLiteral("Задания выполнения"));
    // TabSheet2 is the second tab.
    QCOMPARE(form.RzPageControl1->widget(1), form.TabSheet2);

    // Settings bar left, full height above the status bar; pages upper right; log below them;
    // the two buttons bottom right with "Выход" rightmost; the status bar at the bottom.
    const QRect bar = rectIn(form.RzGroupBar1, &form);
    // The status bar is 19 px high and its bottom is the window's last row.
    const QRect status = rectIn(form.RzStatusBar1, &form);
    QCOMPARE(status.height(), 19);
    QCOMPARE(status.bottom(), form.height() - 1);
    // The bar fills everything above the status bar: with a height of 629 it is 610 px high and
    // starts at the top left.
    QCOMPARE(bar, QRect(0, 0, 337, form.height() - 19));
    const QRect pages = rectIn(form.RzPageControl1, &form);
    // Size fixed exactly; the other checks only bound the position.
    QCOMPARE(pages.size(), QSize(964, 365));
    QVERIFY(pages.left() > bar.right());
    QVERIFY(pages.top() < 10);
    // The pages end within 12 px of the right edge.
    QVERIFY(pages.right() < form.width() && pages.right() > form.width() - 12);
    const QRect memo = rectIn(form.Memo1, &form);
    // The log is 2 px narrower than the pages and lies inside their horizontal span, under them.
    QCOMPARE(memo.size(), QSize(962, 198));
    QVERIFY(memo.top() > pages.bottom());
    QVERIFY(memo.left() > pages.left() && memo.right() < pages.right());
    // The vertical scroll bar is visible at start.
    QVERIFY(form.Memo1->verticalScrollBar()->isVisible());
    const QRect abort = rectIn(form.RzBitBtn21, &form);
    const QRect exit = rectIn(form.RzBitBtn12, &form);
    QVERIFY(abort.top() > memo.bottom() && exit.top() > memo.bottom());
    QVERIFY(abort.bottom() < status.top() && exit.bottom() < status.top());
    QCOMPARE(abort.top(), exit.top());
    QVERIFY(exit.left() > abort.right());
    // The exit button ends within 10 px of the pages' right edge.
    QVERIFY(exit.right() > pages.right() - 10);

    const QRect pane = rectIn(form.RzStatusPane1, &form);
    const QRect progress = rectIn(form.ProgressBar1, &form);
    const QRect clock = rectIn(form.RzClockStatus1, &form);
    QCOMPARE(pane.width(), 321);
    QCOMPARE(progress.width(), 798);
    // Left to right in the status bar: pane, progress bar, clock, with fixed widths for the first
    // two.
    QVERIFY(pane.right() < progress.left() && progress.right() < clock.left());
    QVERIFY(clock.right() <= form.width());
    // At start only the clock shows text.
    QVERIFY(form.RzStatusPane1->text().isEmpty());
    QVERIFY(form.ProgressBar1->text().isEmpty());
    QVERIFY(!form.RzClockStatus1->text().isEmpty());
}

void TestMainWindow::settingsGroups()
{
    TForm1& form = makeForm();
    QCOMPARE(form.RzGroup1->caption(), QStringLiteral("Параметры подключения"));
    // The second caption ends in a space and is compared exactly.
    QCOMPARE(form.RzGroup2->caption(), QStringLiteral("Парметры отправки почты по SMTP "));
    QCOMPARE(form.RzGroup3->caption(), QStringLiteral("Дополнительные настройки"));
    for (auto* g : {form.RzGroup1, form.RzGroup2, form.RzGroup3})
        QVERIFY(form.RzGroupBar1->isAncestorOf(g));
    // Start state: the first two groups are open and the third is closed.
    QVERIFY(form.RzGroup1->isOpen() && form.RzGroup2->isOpen() && !form.RzGroup3->isOpen());

    // Each group opens and closes by its header, leaving the others as they are.
    auto* header3 = form.RzGroup3->findChild<QToolButton*>();
    QTest::mouseClick(header3, Qt::LeftButton);
    // Edit3 only becomes visible once the group opens, so the body is hidden along with the closed
    // group.
    QVERIFY(form.RzGroup3->isOpen() && form.Edit3->isVisible());
    QVERIFY(form.RzGroup1->isOpen() && form.RzGroup2->isOpen());
    // Closing and then reopening the first group leaves the other two open.
    QTest::mouseClick(form.RzGroup1->findChild<QToolButton*>(), Qt::LeftButton);
    QVERIFY(!form.RzGroup1->isOpen() && !form.Edit1->isVisible());
    QVERIFY(form.RzGroup2->isOpen() && form.RzGroup3->isOpen());
    QTest::mouseClick(form.RzGroup1->findChild<QToolButton*>(), Qt::LeftButton);
    QVERIFY(form.RzGroup1->isOpen() && form.Edit1->isVisible());

    // Fields sit in their group, top to bottom in the given order, each label to the left of its field.
    const QList<QPair<app::CollapsibleGroup*, QList<QWidget*>>> order = {
        {form.RzGroup1, {form.Edit1, form.Edit2, form.AdvEdit2, form.RzBitBtn1, form.Edit4, form.Edit5}},
        {form.RzGroup2,
         {form.Edit6, form.RzNumericEdit1, form.Edit7, form.AdvEdit1, form.RzCheckBox12, form.Edit8, form.RzCheckBox8,
          form.RzCheckBox9, form.RzBitBtn9}},
        {form.RzGroup3, {form.RzBitBtn10, form.RzCheckBox10, form.Edit3, form.AdvEdit3, form.RzCheckBox13, form.CACertEdit}},
    };
    for (const auto& [group, fields] : order) {
        // Starts at -1, so a first field at y 0 still passes.
        int previousTop = -1;
        for (QWidget* field : fields) {
            // Each field must sit in the group's body, not in its header.
            QVERIFY2(group->body()->isAncestorOf(field), qPrintable(field->objectName()));
            const int top = topLeftIn(field, group).y();
            // Strictly greater, so two listed fields sharing a row fail.
            QVERIFY2(top > previousTop, qPrintable(field->objectName()));
            previousTop = top;
            // Any label buddied to the field must start to its left; a field with no buddy label
            // skips this check.
            for (QLabel* label : form.findChildren<QLabel*>())
                if (label->buddy() == field)
                    QVERIFY2(topLeftIn(label, group).x() < topLeftIn(field, group).x(), qPrintable(field->objectName()));
        }
    }
    // Looked up by name inside the third group; it must lie between RzCheckBox10 and Edit3.
    const auto* caption = form.RzGroup3->findChild<QLabel*>(QStringLiteral("Label9"));
    QVERIFY(caption);
    QCOMPARE(caption->text(), QStringLiteral("Для редактирования заданий:"));
    QVERIFY(topLeftIn(caption, form.RzGroup3).y() > topLeftIn(form.RzCheckBox10, form.RzGroup3).y());
    QVERIFY(topLeftIn(caption, form.RzGroup3).y() < topLeftIn(form.Edit3, form.RzGroup3).y());

    // Read-only version fields, "*" password fields, the port at 25.
    QVERIFY(form.Edit4->isReadOnly() && form.Edit5->isReadOnly());
    for (QLineEdit* field : {form.AdvEdit1, form.AdvEdit2, form.AdvEdit3}) {
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // The style's password character must be '*', compared as its code point.
        QCOMPARE(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field), int(u'*'));
    }
    // The port starts at 25, both as a value and as shown text.
    QCOMPARE(form.RzNumericEdit1->value(), 25);
    QCOMPARE(form.RzNumericEdit1->text(), QStringLiteral("25"));
    // A port shows no group separator, even where the regional format groups thousands.
    form.RzNumericEdit1->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    form.RzNumericEdit1->setValue(41009);
    QCOMPARE(form.RzNumericEdit1->text(), QStringLiteral("41009"));
}

void TestMainWindow::choiceBoxes_data()
{
    // Each row gives a combo box's name, its captions in order, and the item data each caption
    // carries.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("RzComboBox1") << QStringLiteral("RzComboBox1")
                                 << QStringList{QStringLiteral("Отправить Email"), QStringLiteral("Сохранить файл"),
                                                QStringLiteral("Отправить Email и сохранить файл")}
                                 << QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
    QTest::newRow("RzComboBox3") << QStringLiteral("RzComboBox3")
                                 << QStringList{QStringLiteral("Текущий месяц"), QStringLiteral("Предыдущий месяц")}
                                 << QStringList{QStringLiteral("0"), QStringLiteral("1")};
    QTest::newRow("RzComboBox4") << QStringLiteral("RzComboBox4")
                                 << QStringList{QStringLiteral("Текущий день"),         QStringLiteral("Предыдущий день"),
                                                QStringLiteral("Текущий месяц"),        QStringLiteral("Предыдущий месяц"),
                                                QStringLiteral("За предыдущую неделю"), QStringLiteral("За текущую неделю")}
                                 << QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                                QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")};
    // Here the stored codes differ from the captions: for example EXCEL stores xls and IMAGE
    // stores tiff.
    QTest::newRow("RzComboBox2") << QStringLiteral("RzComboBox2")
                                 << QStringList{QStringLiteral("PDF"),     QStringLiteral("XML"),   QStringLiteral("CSV"),
                                                QStringLiteral("HTML4.0"), QStringLiteral("MHTML"), QStringLiteral("EXCEL"),
                                                QStringLiteral("IMAGE"),   QStringLiteral("WORD")}
                                 << QStringList{QStringLiteral("pdf"),  QStringLiteral("xml"),   QStringLiteral("csv"),
                                                QStringLiteral("html"), QStringLiteral("mhtml"), QStringLiteral("xls"),
                                                QStringLiteral("tiff"), QStringLiteral("doc")};
}

void TestMainWindow::choiceBoxes()
{
    QFETCH(QString, box);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, codes);
    TForm1& form = makeForm();
    // Found by name; a name that is missing, or that belongs to another kind of widget, gives
    // null.
    auto* combo = form.findChild<QComboBox*>(box);
    QVERIFY(combo);
    QStringList shown, stored;
    // Every item's text and data are read, so extra or missing items also fail the comparisons.
    for (int i = 0; i < combo->count(); ++i) {
        shown << combo->itemText(i);
        // Data is read as a string, so an item whose data is a number still compares as its
        // digits.
        stored << combo->itemData(i).toString();
    }
    QCOMPARE(shown, captions);
    QCOMPARE(stored, codes);
    // The first item is selected at start.
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(combo->currentText(), captions.constFirst());
    QVERIFY(!combo->isEditable()); // pick only, no typing
    // All four start disabled, as the table of controls also expects.
    QVERIFY(!combo->isEnabled());
}

// A window that never shows the task page (an automatic run's) never builds it; shown, it is whole at once.
void TestMainWindow::taskPageBuiltWhenFirstShown()
{
    TForm1& form = makeForm();
    // Before the page is shown, its member is null, none of its widgets exists by name, and
    // TabSheet2 has no children at all.
    QVERIFY(!form.RzListView3);
    QVERIFY(!form.findChild<QWidget*>(QStringLiteral("RzBitBtn18")));
    QVERIFY(form.TabSheet2->findChildren<QWidget*>().isEmpty());

    // Switching pages through showTaskPage also builds the page.
    showTaskPage(form);
    // A failure inside showTaskPage returns only from it, so the test stops here.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(form.RzListView3);
    // Shown with the page in the same step, not on a later turn of the event loop.
    for (QWidget* control : {static_cast<QWidget*>(form.RzListView3), static_cast<QWidget*>(form.RzBitBtn18),
                             static_cast<QWidget*>(form.RzComboBox5), static_cast<QWidget*>(form.RzCheckList1)})
        QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
    // RzBitBtn20 stays hidden even with the page shown.
    QVERIFY(!form.RzBitBtn20->isVisible());
    // Ежедневно is the run type the page's set-up selects.
    QCOMPARE(form.RzComboBox6->currentText(), QStringLiteral("Ежедневно")); // the page's set-up ran on the built page

    // Switches away and back; the pointer kept beforehand must equal the member afterwards, so the
    // second switch does not build the page again.
    form.RzPageControl1->setCurrentWidget(form.TabSheet1);
    QTreeWidget* const list = form.RzListView3;
    showTaskPage(form);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(form.RzListView3, list); // built once
}

void TestMainWindow::taskPageLists()
{
    TForm1& form = makeForm();
    // Building the page without showing it is enough to read its headers and lists.
    form.ensureTaskPage();
    QStringList headers;
    QList<int> widths;
    // Every column is read, so a missing or extra column also fails.
    for (int c = 0; c < form.RzListView3->columnCount(); ++c) {
        headers << form.RzListView3->headerItem()->text(c);
        widths << form.RzListView3->columnWidth(c);
    }
    QCOMPARE(headers, (QStringList{QStringLiteral("Задача"), QStringLiteral("Описание"), QStringLiteral("Последний запуск"),
                                   QStringLiteral("Следующий запуск"), QStringLiteral("Состояние"),
                                   QStringLiteral("Результат посл. запуска"), QStringLiteral("Итог")}));
    // Narrower than the classic layout, so that "Итог" shows without scrolling (see the task page's tests).
    QCOMPARE(widths, (QList<int>{170, 250, 105, 105, 105, 43, 130}));
    QCOMPARE(form.RzListView3->selectionBehavior(), QAbstractItemView::SelectRows);

    // Returns all item texts, but at the first item that is not unchecked it returns only
    // "checked: " plus that text, so any checked or partly checked item fails the comparison and
    // is named in it.
    const auto items = [](QListWidget* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->checkState() != Qt::Unchecked)
                return QStringList{QStringLiteral("checked: ") + list->item(i)->text()};
            texts << list->item(i)->text();
        }
        return texts;
    };
    QCOMPARE(items(form.RzCheckList2),
             (QStringList{QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"), QStringLiteral("Апрель"),
                          QStringLiteral("Май"), QStringLiteral("Июнь"), QStringLiteral("Июль"), QStringLiteral("Август"),
                          QStringLiteral("Сентябрь"), QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"),
                          QStringLiteral("Декабрь")}));
    // Days 1 to 31 and then "Последний", 32 items in all.
    QStringList days;
    for (int d = 1; d <= 31; ++d)
        days << QString::number(d);
    days << QStringLiteral("Последний");
    QCOMPARE(items(form.RzCheckList1), days);

    // Monday to Friday checked, the weekend not.
    const QList<QCheckBox*> weekdays = {form.RzCheckBox1, form.RzCheckBox2, form.RzCheckBox3, form.RzCheckBox4,
                                        form.RzCheckBox5, form.RzCheckBox6, form.RzCheckBox7};
    // i < 5 expects the first five boxes, Monday to Friday, to be checked.
    for (int i = 0; i < weekdays.size(); ++i)
        QCOMPARE(weekdays[i]->isChecked(), i < 5);
    // This box takes typed text, unlike the four choice boxes.
    QVERIFY(form.RzComboBox5->isEditable());

    // Shown, every control of the page lies inside it, the task form in its group box.
    showTaskPage(form);
    if (QTest::currentTestFailed())
        return;
    // Found by name and checked for its title.
    auto* taskBox = form.findChild<QGroupBox*>(QStringLiteral("RzGroupBox6"));
    QVERIFY(taskBox);
    QCOMPARE(taskBox->title(), QStringLiteral("Параметры задачи"));
    // Each listed control must lie inside the group box and be visible.
    for (QWidget* w : QList<QWidget*>{form.RzComboBox5, form.RzComboBox6, form.AdvDateTimePicker1, form.RzCheckList1,
                                      form.RzCheckList2, form.RzCheckBox11, form.RzBitBtn18, form.RzCheckBox1})
        QVERIFY2(taskBox->isAncestorOf(w) && w->isVisible(), qPrintable(w->objectName()));
    // The list and the refresh button show, while RzBitBtn20 stays hidden.
    QVERIFY(form.RzListView3->isVisible() && form.RzBitBtn8->isVisible() && !form.RzBitBtn20->isVisible());
    // Each visible widget's rectangle, mapped into the page, must fit inside the page's own
    // rectangle, so none is cut off at the page edge.
    const QRect page = form.TabSheet2->rect();
    for (QWidget* w : form.TabSheet2->findChildren<QWidget*>())
        if (w->isVisible())
            QVERIFY2(page.contains(rectIn(w, form.TabSheet2)), qPrintable(w->objectName()));
}

void TestMainWindow::noAuthEmptiesAndLocksSmtpPassword()
{
    TForm1& form = makeForm();
    // A non-empty password first, so that its removal can be seen.
    form.AdvEdit1->setText(QStringLiteral("пароль12"));
    // Clicked 6 px from the left edge, halfway down, inside the box's clickable area, so the click
    // toggles it.
    QTest::mouseClick(form.RzCheckBox8, Qt::LeftButton, {}, QPoint(6, form.RzCheckBox8->height() / 2));
    QVERIFY(form.RzCheckBox8->isChecked());
    QCOMPARE(form.AdvEdit1->text(), QString());
    QVERIFY(!form.AdvEdit1->isEnabled());

    // Unchecking enables the field again but does not bring the password back.
    QTest::mouseClick(form.RzCheckBox8, Qt::LeftButton, {}, QPoint(6, form.RzCheckBox8->height() / 2));
    QVERIFY(!form.RzCheckBox8->isChecked());
    QVERIFY(form.AdvEdit1->isEnabled());
    QCOMPARE(form.AdvEdit1->text(), QString());

    // Setting the box from the settings applies the rule too.
    form.AdvEdit1->setText(QStringLiteral("stored"));
    // A programmatic setChecked, with no click, must clear and disable the field as well.
    form.RzCheckBox8->setChecked(true);
    QCOMPARE(form.AdvEdit1->text(), QString());
    QVERIFY(!form.AdvEdit1->isEnabled());
}

void TestMainWindow::subjectFieldFollowsItsBox()
{
    TForm1& form = makeForm();
    // The subject field starts disabled, as the box starts unchecked.
    QVERIFY(!form.Edit8->isEnabled());
    // Clicked near the left edge, halfway down, so the click toggles the box.
    QTest::mouseClick(form.RzCheckBox12, Qt::LeftButton, {}, QPoint(6, form.RzCheckBox12->height() / 2));
    QVERIFY(form.RzCheckBox12->isChecked());
    QVERIFY(form.Edit8->isEnabled());
    QTest::mouseClick(form.RzCheckBox12, Qt::LeftButton, {}, QPoint(6, form.RzCheckBox12->height() / 2));
    QVERIFY(!form.Edit8->isEnabled());
    form.RzCheckBox12->setChecked(true); // as the settings load it
    QVERIFY(form.Edit8->isEnabled());
}

void TestMainWindow::showPasswordButtons_data()
{
    // Each row pairs a button with the password field it reveals.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::newRow("SMTP") << QStringLiteral("RzBitBtn13") << QStringLiteral("AdvEdit1");
    QTest::newRow("connection") << QStringLiteral("RzBitBtn14") << QStringLiteral("AdvEdit2");
    QTest::newRow("PC administrator") << QStringLiteral("RzBitBtn17") << QStringLiteral("AdvEdit3");
}

void TestMainWindow::showPasswordButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    TForm1& form = makeForm();
    auto* b = form.findChild<QPushButton*>(button);
    auto* edit = form.findChild<QLineEdit*>(field);
    QVERIFY(b && edit);
    // The buttons ship hidden; show this one so a real press can reach it.
    form.RzGroup3->setOpen(true);
    b->setVisible(true);
    // The field shows its text while the button is held down and is masked again on release, so
    // the state follows the press and not a completed click.
    QTest::mousePress(b, Qt::LeftButton);
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    QTest::mouseRelease(b, Qt::LeftButton);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    // All other AdvEdit fields stay masked, so each button acts only on its own field.
    for (QLineEdit* other : form.findChildren<QLineEdit*>())
        if (other != edit && other->objectName().startsWith(QStringLiteral("AdvEdit")))
            QCOMPARE(other->echoMode(), QLineEdit::Password);
}

void TestMainWindow::folderButton_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("answer"); // empty: the user cancels
    QTest::addColumn<QString>("after");
    // An answer, when given, replaces whatever was set before; an empty answer leaves the earlier
    // value.
    QTest::newRow("chosen") << QString() << QStringLiteral("/srv/Отчеты") << QStringLiteral("/srv/Отчеты");
    QTest::newRow("chosen over an earlier one") << QStringLiteral("/old") << QStringLiteral("/new") << QStringLiteral("/new");
    QTest::newRow("cancelled, none set") << QString() << QString() << QString();
    QTest::newRow("cancelled keeps it") << QStringLiteral("/srv/копии") << QString() << QStringLiteral("/srv/копии");
}

void TestMainWindow::folderButton()
{
    QFETCH(QString, before);
    QFETCH(QString, answer);
    QFETCH(QString, after);
    TForm1& form = makeForm();
    // Preset before the click, as if it had been loaded from the settings.
    form.DestinationDir = before;
    app::FolderDialog::setNextAnswer(answer);
    // The button lies in the third group, which is closed at start.
    form.RzGroup3->setOpen(true);
    QTest::mouseClick(form.RzBitBtn10, Qt::LeftButton);

    // Exactly one dialog was shown, with this title, and it starts in ReportsDir, which must not
    // be empty.
    const auto shown = app::FolderDialog::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, QStringLiteral("Выберите папку для копирования отчетов"));
    QCOMPARE(shown[0].startDir, form.ReportsDir);
    QVERIFY(!form.ReportsDir.isEmpty());
    QCOMPARE(form.DestinationDir, after);
    // The log line is written even on cancel and ends with the kept value; in the "cancelled, none
    // set" row it ends right after the colon and space.
    QCOMPARE(lastLogLine(form), QStringLiteral("Выбрана директория для копирования отчетов: ") + after);
}

void TestMainWindow::clockDoubleClickMakesSizeable()
{
    TForm1& form = makeForm();
    // The fixed size ignores a resize request.
    form.resize(1400, 700);
    QCOMPARE(form.size(), QSize(1310, 629)); // fixed border

    QTest::mouseDClick(form.RzClockStatus1, Qt::LeftButton);
    // Changing a shown window's flags hides it in Qt until it is shown again, so this waits for it
    // to reappear.
    QTRY_VERIFY(form.isVisible());
    // Minimum and maximum now differ and the fixed-size hint is gone, yet maximise is still not
    // offered.
    QVERIFY(form.minimumSize() != form.maximumSize());
    QVERIFY(!form.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    form.resize(1400, 700);
    // Waited for, since a top-level resize is applied through the window system.
    QTRY_COMPARE(form.size(), QSize(1400, 700));
    // The log and the pages take the room; the settings bar keeps its width.
    QTRY_COMPARE(form.RzGroupBar1->width(), 337);
    QVERIFY(form.Memo1->width() > 962 && form.Memo1->height() > 198);

    // Once sizeable, it stays so: a second double click changes nothing.
    QTest::mouseDClick(form.RzClockStatus1, Qt::LeftButton);
    QVERIFY(form.isVisible());
    QCOMPARE(form.size(), QSize(1400, 700));
    form.resize(1350, 650);
    QTRY_COMPARE(form.size(), QSize(1350, 650));
}

void TestMainWindow::minimisingGoesToTray_data()
{
    QTest::addColumn<bool>("tray");
    QTest::newRow("tray available") << true;
    QTest::newRow("no tray") << false;
}

void TestMainWindow::minimisingGoesToTray()
{
    QFETCH(bool, tray);
    // Replaces the tray check with a function that returns this row's value.
    app::SystemTray::setAvailabilityProbe([tray] { return tray; });
    TForm1& form = makeForm();
    // The tray icon appears once the window is up.
    QTRY_COMPARE(form.RzTrayIcon1->isVisible(), tray);

    form.setWindowState(Qt::WindowMinimized); // the minimise button
    if (tray) {
        QTRY_VERIFY(!form.isVisible());
        // Only a left click (Trigger) restores; other activations leave it hidden.
        emit form.RzTrayIcon1->activated(QSystemTrayIcon::Context);
        QVERIFY(!form.isVisible());
        emit form.RzTrayIcon1->activated(QSystemTrayIcon::Trigger);
        QVERIFY(form.isVisible());
        QVERIFY(!form.isMinimized());
    } else {
        // Without a tray nothing should hide the window; the short wait gives a hide that comes
        // late a chance to happen before the checks.
        QTest::qWait(50);
        QVERIFY(form.isVisible());
        QVERIFY(form.isMinimized());
    }
}

void TestMainWindow::hideOnStartAtFirstTick_data()
{
    // Same two rows: tray present and tray absent.
    minimisingGoesToTray_data();
}

void TestMainWindow::hideOnStartAtFirstTick()
{
    QFETCH(bool, tray);
    app::SystemTray::setAvailabilityProbe([tray] { return tray; });
    // Built by hand rather than through makeForm, so Timer1 is not stopped and its first tick can
    // act.
    m_form = std::make_unique<TForm1>(QStringList{});
    TForm1& form = *m_form;
    form.FormCreate();
    // Set after FormCreate and before show.
    form.RzCheckBox13->setChecked(true); // as the settings load it
    form.show();
    // Before the tick the window is shown normally.
    QVERIFY(form.isVisible() && !form.isMinimized());

    // The first tick (1.5 s) parks the window.
    if (tray) {
        // Waits up to 5 s for the first tick to hide the window.
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 5000);
        QVERIFY(form.RzTrayIcon1->isVisible());
        // A Trigger activation brings the window back in its normal state.
        emit form.RzTrayIcon1->activated(QSystemTrayIcon::Trigger);
        QVERIFY(form.isVisible() && !form.isMinimized());
    } else {
        // Without a tray the window is minimised instead and stays visible.
        QTRY_VERIFY_WITH_TIMEOUT(form.isMinimized(), 5000);
        QVERIFY(form.isVisible());
    }
    // The log also names the report copy directory by then.
    QVERIFY(form.Memo1->toPlainText().contains(QStringLiteral("Директория копирования отчетов: ")));
}

// Entry point from GuiTestMain.h that runs this test class.
TELVARIX_GUI_TEST_MAIN(TestMainWindow)
#include "tst_MainWindow.moc"
