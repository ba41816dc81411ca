// Under a Russian locale Qt's own dialogs read Russian, while the program's own boxes keep their texts.
#include <functional>

#include <QtTest>
#include <QtWidgets>

#include "app/MessDlgs.h"
#include "app/Widgets.h"
#include "tests/support/GuiTestMain.h"

namespace {

// Runs look(dialog) on the next modal dialog once it shows, then closes it with Escape.
void whenModalShows(std::function<void(QWidget*)> look, int triesLeft = 100)
{
    // Each retry schedules a fresh 20 ms single-shot timer instead of looping, so the event loop
    // of the blocking call that opens the dialog keeps running; with the default of 100 retries
    // the search gives up after roughly two seconds.
    QTimer::singleShot(20, [look = std::move(look), triesLeft]() mutable {
        // This lambda is queued before the test makes its blocking call, so it runs inside that
        // call's modal event loop while the dialog is up.
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog && triesLeft > 0)
            return whenModalShows(std::move(look), triesLeft - 1);
        if (!dialog)
            return; // the caller's own checks fail on what was not seen
        look(dialog);
        // Escape goes to the focused child if there is one, as a real key press would, and
        // otherwise to the dialog itself; for the dialogs here this cancels them and lets the
        // test's blocking call return.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
    });
}

// Visible, non-empty button texts, sorted by UTF-16 code units so the order does not depend on the
// layout; for example OK and Отмена sort as {OK, Отмена} because Latin letters come before
// Cyrillic ones.
QStringList buttonTexts(const QWidget* dialog)
{
    QStringList texts;
    for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (b->isVisible() && !b->text().isEmpty())
            texts << b->text();
    texts.sort();
    return texts;
}

} // namespace

class TestQtTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void standardButtons_data();
    void standardButtons();
    void folderDialog();
    void ownBoxesKeepTheirTexts();
};

// Checks the premises of every other case first: a Russian default locale and Qt's Russian base
// catalogue in Qt's translations folder. The failure message names the folder that was searched,
// so a missing catalogue is not mistaken for a fault in the program.
void TestQtTranslations::initTestCase()
{
    QCOMPARE(QLocale().language(), QLocale::Russian);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QVERIFY2(QFileInfo::exists(dir + QStringLiteral("/qtbase_ru.qm")),
             qPrintable(dir + QStringLiteral(": no qtbase_ru.qm (package qt6-translations-l10n, scripts/setup)")));
}

void TestQtTranslations::standardButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << QStringLiteral("Отмена");
    QTest::newRow("Close") << int(QDialogButtonBox::Close) << QStringLiteral("Закрыть");
    QTest::newRow("Open") << int(QDialogButtonBox::Open) << QStringLiteral("Открыть");
}

void TestQtTranslations::standardButtons()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    // The button id travels through the data table as an int and is cast back here; the box holds
    // just that standard button, and its text comes from Qt's translator and not from the program.
    QDialogButtonBox box{QDialogButtonBox::StandardButton(button)};
    QCOMPARE(box.button(QDialogButtonBox::StandardButton(button))->text(), text);
}

void TestQtTranslations::folderDialog()
{
    QTemporaryDir start;
    QString title;
    QStringList buttons;
    QString lookIn;
    bool seen = false;
    // The lambda captures these locals by reference; it runs during getExistingDirectory below,
    // while they are still alive.
    whenModalShows([&](QWidget* dialog) {
        seen = qobject_cast<QFileDialog*>(dialog) != nullptr;
        title = dialog->windowTitle();
        buttons = buttonTexts(dialog);
        // If no child has this object name, lookIn stays empty and the last comparison fails.
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel")))
            lookIn = label->text();
    });
    const QString chosen =
        app::FolderDialog::getExistingDirectory(nullptr, QStringLiteral("Выберите папку для копирования отчетов"), start.path());
    QVERIFY(seen);
    QVERIFY(chosen.isEmpty()); // Escape cancels
    QCOMPARE(title, QStringLiteral("Выберите папку для копирования отчетов"));
    // Prints what was seen, so a failing run shows the actual texts.
    qInfo() << "folder dialog:" << buttons << lookIn;
    QVERIFY2(buttons.contains(QStringLiteral("Отмена")), qPrintable(buttons.join(u'|')));
    // The ampersand marks the mnemonic letter and is part of the raw button text.
    QVERIFY2(buttons.contains(QStringLiteral("&Выбрать")), qPrintable(buttons.join(u'|')));
    QCOMPARE(lookIn, QStringLiteral("Перейти к:"));
}

void TestQtTranslations::ownBoxesKeepTheirTexts()
{
    QStringList seen;
    // The probe is armed before the blocking call that shows the box; the title goes in front of
    // the sorted button texts, so each expected list is the title followed by the buttons.
    whenModalShows([&](QWidget* box) { seen = QStringList{box->windowTitle()} + buttonTexts(box); });
    ShowInfo(QStringLiteral("Сообщение"));
    QCOMPARE(seen, (QStringList{QStringLiteral("Information"), QStringLiteral("OK")}));

    // Cleared so that a box which never appears leaves an empty list and fails the comparison,
    // instead of passing on the previous box's texts.
    seen.clear();
    whenModalShows([&](QWidget* box) { seen = QStringList{box->windowTitle()} + buttonTexts(box); });
    ShowError(QStringLiteral("Ошибка"));
    QCOMPARE(seen, (QStringList{QStringLiteral("Error"), QStringLiteral("OK")}));

    seen.clear();
    whenModalShows([&](QWidget* box) { seen = QStringList{box->windowTitle()} + buttonTexts(box); });
    ShowWarning(QStringLiteral("Предупреждение"));
    QCOMPARE(seen, (QStringList{QStringLiteral("Warning"), QStringLiteral("OK")}));

    seen.clear();
    // Only the buttons are compared here; Escape cancels the box, so InputText is expected to
    // return false.
    whenModalShows([&](QWidget* box) { seen = buttonTexts(box); });
    QString value;
    QVERIFY(!InputText(QStringLiteral("Шаблон"), QStringLiteral("Имя"), QString(), value));
    // Its cancel button speaks Russian like every other button of the window.
    QCOMPARE(seen, (QStringList{QStringLiteral("OK"), QStringLiteral("Отмена")}));
}

// The moc include that follows supplies the meta-object code for the Q_OBJECT class declared in
// this source file.
TELVARIX_GUI_TEST_MAIN(TestQtTranslations)
#include "tst_QtTranslations.moc"
