// The window's own handlers: settings-side clicks, the clock, the show-password buttons, the tray.
#include "app/Unit1.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/Widgets.h"

void TForm1::connectWindowHandlers()
{
    const auto wrap = [this](void (TForm1::*handler)()) {
        return [this, handler] { guard([this, handler] { (this->*handler)(); }); };
    };
    connect(RzBitBtn10, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn10Click));
    connect(CACertBrowse, &QPushButton::clicked, this, wrap(&TForm1::CACertBrowseClick));
    // The field is the setting: the next connection and the settings file read CACertFile.
    connect(CACertEdit, &QLineEdit::textChanged, this, [this](const QString& text) { CACertFile = text.trimmed(); });
    // Run on every change of state, not only on a click: loading the settings must apply them too.
    connect(RzCheckBox12, &QCheckBox::toggled, this, wrap(&TForm1::RzCheckBox12Click));
    connect(RzCheckBox8, &QCheckBox::toggled, this, wrap(&TForm1::RzCheckBox8Click));
    connect(RzClockStatus1, &app::ClockLabel::doubleClicked, this, wrap(&TForm1::RzClockStatus1DblClick));
    showPasswordWhileHeld(RzBitBtn13, AdvEdit1);
    showPasswordWhileHeld(RzBitBtn14, AdvEdit2);
    showPasswordWhileHeld(RzBitBtn17, AdvEdit3);

    connect(RzTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        guard([this, reason] {
            if (reason == QSystemTrayIcon::Trigger)
                restoreFromTray();
        });
    });
    // The tray's first word with the desktop (over D-Bus, whose session may first have to be started)
    // waits until the window is up.
    QTimer::singleShot(0, this, [this] {
        guard([this] {
            if (app::SystemTray::isAvailable() && !RzTrayIcon1->isVisible())
                RzTrayIcon1->show();
        });
    });
}

void TForm1::showPasswordWhileHeld(QPushButton* button, QLineEdit* field)
{
    connect(button, &QPushButton::pressed, this, [this, field] { guard([field] { field->setEchoMode(QLineEdit::Normal); }); });
    connect(button, &QPushButton::released, this, [this, field] { guard([field] { field->setEchoMode(QLineEdit::Password); }); });
}

void TForm1::RzBitBtn10Click()
{
    const QString chosen =
        app::FolderDialog::getExistingDirectory(this, QStringLiteral("Выберите папку для копирования отчетов"), ReportsDir);
    if (!chosen.isEmpty())
        DestinationDir = chosen;
    addLogLine(QStringLiteral("Выбрана директория для копирования отчетов: ") + DestinationDir);
}

void TForm1::CACertBrowseClick()
{
    const QString chosen = app::FileDialog::getOpenFileName(this, QStringLiteral("Выберите сертификат УЦ"), CACertFile,
                                                            QStringLiteral("Сертификаты PEM (*.pem *.crt *.cer);;Все файлы (*)"));
    if (!chosen.isEmpty())
        CACertEdit->setText(chosen);
}

void TForm1::RzCheckBox12Click()
{
    Edit8->setEnabled(RzCheckBox12->isChecked());
}

void TForm1::RzCheckBox8Click()
{
    if (RzCheckBox8->isChecked()) {
        AdvEdit1->clear();
        AdvEdit1->setEnabled(false);
    } else {
        AdvEdit1->setEnabled(true);
    }
}

// One way only: once sizeable, the window stays so.
void TForm1::RzClockStatus1DblClick()
{
    if (m_sizeable)
        return;
    m_sizeable = true;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, false); // re-creates the native window
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    RzStatusBar1->setSizeGripEnabled(true);
    if (wasVisible)
        show();
}

void TForm1::minimizeToTray()
{
    if (!isVisible())
        return; // an automatic run without a display never shows its window
    if (!app::SystemTray::isAvailable()) {
        showMinimized();
        return;
    }
    if (!RzTrayIcon1->isVisible())
        RzTrayIcon1->show();
    // Hidden, the window leaves the taskbar; the tray icon brings it back.
    hide();
}

void TForm1::restoreFromTray()
{
    showNormal();
    raise();
    activateWindow();
}

void TForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !app::SystemTray::isAvailable())
        return;
    // Hiding from inside the state change confuses some window managers: do it once the change is through.
    QTimer::singleShot(0, this, [this] {
        guard([this] {
            if (isMinimized() && isVisible())
                minimizeToTray();
        });
    });
}
