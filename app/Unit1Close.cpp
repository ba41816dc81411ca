// The window's close sequence, its busy state and the handler of errors nothing else caught.
#include "app/Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include "app/Application.h"
#include "app/MessDlgs.h"
#include "automatic/AutomaticRun.h"
#include "automatic/RunSteps.h"
#include "reports/Causes.h"

// ---------------------------------------------------------------------------------------------
// Busy state and the close sequence

TForm1::BusyScope::BusyScope(TForm1& form)
    : m_form(form)
{
    if (m_form.m_busyDepth++ == 0)
        m_form.setServerButtonsEnabled(false);
}

TForm1::BusyScope::~BusyScope()
{
    if (--m_form.m_busyDepth == 0) {
        m_form.setServerButtonsEnabled(true);
        // A close that arrived during the work completes now that it has unwound.
        if (m_form.m_closeRequested)
            QTimer::singleShot(0, &m_form, [form = &m_form] { form->close(); });
    }
}

void TForm1::setServerButtonsEnabled(bool enabled)
{
    const QList<QPushButton*> buttons = {RzBitBtn1, RzBitBtn11, RzBitBtn9, RzBitBtn18, checkButton};
    if (!enabled) {
        m_serverButtonsBefore.clear();
        for (QPushButton* b : buttons) {
            m_serverButtonsBefore << (b ? b->isEnabled() : true); // one not built yet is enabled when it is
            if (b)
                b->setEnabled(false);
        }
        return;
    }
    // Back to the state before the work; the run button follows the editor's mode as it is now, which
    // may have changed during the work.
    for (qsizetype i = 0; i < buttons.size() && i < m_serverButtonsBefore.size(); ++i)
        if (buttons[i])
            buttons[i]->setEnabled(buttons[i] == RzBitBtn11 ? !m_templateEditing : m_serverButtonsBefore[i]);
}

void TForm1::requestClose()
{
    m_closeRequested = true;
    if (m_busyDepth == 0)
        QTimer::singleShot(0, this, [this] { close(); });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (m_run) {
        // The window only shows the run: closing it asks the run to end, and the run's end closes it.
        if (m_run->hasEnded()) {
            m_closed = true;
            event->accept();
        } else {
            event->ignore();
            m_run->requestClose();
        }
        return;
    }
    m_closeRequested = true;
    if (m_busyDepth > 0) {
        event->ignore(); // long work is on the stack: it unwinds first, then the close completes
        return;
    }
    bool closed = false;
    guard([this, &closed] {
        FormClose();
        closed = true;
    });
    if (!closed && !m_terminating) {
        // The settings could not be saved; the window stays so nothing is lost.
        m_closeRequested = false;
        event->ignore();
        return;
    }
    m_closed = true;
    event->accept();
    Timer1->stop();
    QCoreApplication::exit(m_exitCode);
}

void TForm1::FormClose()
{
    Disconect();
    if (!m_settingsReadError.isEmpty())
        return; // what the window holds are defaults, not the file's settings
    try {
        saveset();
    } catch (const std::exception& e) {
        // Nobody answers a box while the system shuts down.
        if (!m_terminating)
            throw;
        TelvarixApplication::printError(reports::causeOf(e));
        m_exitCode = static_cast<int>(AutoExit::CloseFailed);
    }
}

void TForm1::terminationSignal()
{
    if (m_closed)
        return;
    if (m_run) {
        m_run->terminationSignal();
        return;
    }
    m_terminating = true;
    // Work in progress sees the request, cancels its transfer and unwinds; the close then saves the settings.
    requestClose();
}

// ---------------------------------------------------------------------------------------------
// Errors

void TForm1::ApplicationEvents1Exception(const std::exception& error)
{
    // Nobody is at the screen of an automatic run: it logs the error and ends.
    if (m_run) {
        m_run->escapedError(error);
        return;
    }
    if (TaskCreating) {
        // The fixed text, then why as its second paragraph (a refused name is no logon problem).
        const QString cause = reports::causeOf(error);
        QString text =
            QStringLiteral("Ошибка созания задания") + QChar(13) + QStringLiteral("Проверьте Логин и Пароль администратора");
        if (!cause.isEmpty())
            text += QStringLiteral("\n\n") + withoutSecrets(cause);
        ShowInfo(text);
        reportFailure(QStringLiteral("Ошибка созания задания"), cause);
    } else {
        ShowInfo(QStringLiteral("Произошла ошибка в ходе выполнения действия"));
        reportFailure(QStringLiteral("Произошла ошибка в ходе выполнения действия"), reports::causeOf(error));
        // Message, class name and stack trace; no trace is recorded, so it stays empty.
        ShowInfo(QString::fromUtf8(error.what()) + u' ' + automatic::errorClassName(error) + u' ');
    }
    TaskCreating = false;
}
