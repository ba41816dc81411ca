/*
 * Builds the main window, runs its start-up and handles its buttons. The constructor splits the
 * command line, builds the controls and connects the handlers through guard, so an error escaping
 * a handler goes to ApplicationEvents1Exception and not out of the event loop. FormCreate then
 * takes the settings from a watched automatic run or reads them itself. It fills the template tree
 * from SubscribesList and fills the choice boxes, then starts Timer1 only when no run is watched.
 * The connect and run buttons bracket their work with BusyScope and ActionScope and check
 * m_closeRequested after each long step, so a close during the work unwinds without logging more.
 */
#include "app/Unit1.h"

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/MessDlgs.h"
#include "automatic/AutomaticRun.h"
#include "automatic/OperationLog.h"
#include "automatic/RunSteps.h"
#include "automatic/Watchdog.h"
#include "reports/Causes.h"
#include "reports/Connection.h"
#include "reports/TemplateRunLock.h"
#include "settings/NameValueList.h"
#include "settings/ProgramFolder.h"
#include "settings/ReadError.h"
#include "soap/TransferHooks.h"
#include "templates/Choices.h"

TForm1::TForm1(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent)
    , TokenList(app::splitCommandLine(arguments))
{
    setObjectName(QStringLiteral("Form1"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Timer1Timer stops the timer first, so this interval gives one tick 1.5 s after FormCreate
    // starts it.
    Timer1->setInterval(1500);
    AutoMode = app::isAutomaticMode(TokenList);
    buildLayout();
    connectHandlers();

    // The handler captures this; the destructor clears it, so no later error reaches a deleted
    // window.
    TelvarixApplication::setErrorHandler([this](const std::exception& e) { ApplicationEvents1Exception(e); });
    // An automatic run's transfers answer to the run, which the window only shows.
    if (!AutoMode)
        soap::setTransferHooks(
            {[] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }, [this] { return m_closeRequested; }});
}

TForm1::~TForm1()
{
    // Cleared before the members go away, as the handler calls back into this window.
    TelvarixApplication::setErrorHandler({});
    if (!AutoMode)
        soap::setTransferHooks({});
}

void TForm1::guard(const std::function<void()>& fn)
{
    // Any exception that is not a std::exception reaches the handler as a runtime_error saying
    // "Unknown error".
    try {
        fn();
    } catch (const std::exception& e) {
        ApplicationEvents1Exception(e);
    } catch (...) {
        ApplicationEvents1Exception(std::runtime_error("Unknown error"));
    }
}

void TForm1::connectHandlers()
{
    // Turns a member-function pointer into a slot that runs it under guard; for example,
    // wrap(&TForm1::Timer1Timer) gives the timeout slot.
    const auto wrap = [this](void (TForm1::*handler)()) {
        return [this, handler] { guard([this, handler] { (this->*handler)(); }); };
    };
    connect(Timer1, &QTimer::timeout, this, wrap(&TForm1::Timer1Timer));
    connect(RzBitBtn1, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn1Click));
    connect(RzBitBtn11, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn11Click));
    connect(checkButton, &QPushButton::clicked, this, wrap(&TForm1::checkButtonClick));
    connect(RzBitBtn21, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn21Click));
    connect(RzBitBtn12, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn12Click));
    connect(RzBitBtn9, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn9Click));
    // Mouse events of a plain text edit arrive at its viewport, so the filter is installed there
    // and not on Memo1 itself.
    Memo1->viewport()->installEventFilter(this);
    connectTemplateHandlers();
    connectTaskHandlers();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (Memo1 && watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        guard([this] { Memo1DblClick(); });
        // Returning true consumes the double click, so the editor does not also act on it.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Start-up

void TForm1::FormCreate()
{
    RzPageControl1->setCurrentIndex(0);
    LogDateStamp = QDate::currentDate().toString(QStringLiteral("dd_MM_yyyy"));
    ReportsDir = settings::programFolder() + QStringLiteral("Reports");
    settings::makeOwnerOnlyPath(ReportsDir);
    IsConnected = false;
    AbortRequested = false;
    AutoTemplate.clear();

    // When a run is watched, watch was called before this, and the settings are the run's values
    // and not a second reading.
    if (m_run) {
        // The run has read the settings: the window shows its values.
        m_settingsReadError = m_run->settingsReadError();
        showSettings(m_run->settingsValue());
    } else {
        try {
            // On a read error the fields keep their defaults, and m_settingsReadError records that
            // the file was not read.
            loadset();
        } catch (const settings::ReadError& e) {
            // Defaults stand in for the settings; the close must not write them over the file.
            m_settingsReadError = QString::fromUtf8(e.what());
            ShowError(m_settingsReadError);
        }
    }

    RzListView2->clear();
    auto* group = new QTreeWidgetItem(RzListView2, {QStringLiteral("Шаблоны расылки")});
    // The group row holds the templates; items under it have a parent, and only those count as a
    // selected template when a run starts.
    group->setData(0, Qt::UserRole, 0);
    group->setFlags(Qt::ItemIsEnabled);
    group->setExpanded(true);
    RequestedTemplate = app::requestedTemplate(TokenList);
    for (const QString& entry : std::as_const(SubscribesList)) {
        const QString name = settings::entryName(entry);
        const QString value = settings::entryValue(entry);
        // AutoTemplate, cleared above, is set only when an entry's name equals the template the
        // command line requested; otherwise it stays empty.
        if (name == RequestedTemplate)
            AutoTemplate = name;
        auto* item = new QTreeWidgetItem(group, {name, value});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    RzListView2->sortItems(0, Qt::AscendingOrder);
    sortTemplateList();
    updateRunTooltips();

    fillChoiceBoxes();

    // An automatic run's first tick is the run's own.
    if (!m_run)
        Timer1->start();
}

void TForm1::fillChoiceBoxes()
{
    // Each box is refilled from its choices, starts at its first entry and is left disabled.
    const auto fill = [](QComboBox* box, const QList<templates::Choice>& items) {
        box->clear();
        for (const templates::Choice& item : items)
            box->addItem(item.caption, item.code);
        box->setCurrentIndex(0);
        box->setEnabled(false);
    };
    fill(RzComboBox1, templates::actionChoices());
    fill(RzComboBox3, templates::monthPeriodChoices());
    fill(RzComboBox4, templates::eventPeriodChoices());
    fill(RzComboBox2, templates::formatChoices());
}

// ---------------------------------------------------------------------------------------------
// Timers

void TForm1::Timer1Timer()
{
    Timer1->stop();
    // RzCheckBox13 is checked for null because the tick may come before or without that control.
    if (RzCheckBox13 && RzCheckBox13->isChecked())
        minimizeToTray();
    addSeparatorLine();
    addLogLine(QStringLiteral("Директория копирования отчетов: ") + DestinationDir);
}

// ---------------------------------------------------------------------------------------------
// Buttons

void TForm1::RzBitBtn1Click()
{
    BusyScope busy(*this);
    ActionScope action(*this, QStringLiteral("Подключение к серверу TLX…"));
    // Reset first, so a failed or interrupted attempt leaves the window marked as not connected.
    IsConnected = false;
    const bool connected = Connect();
    // A close requested during Connect returns here at once, with no line logged about the
    // attempt.
    if (m_closeRequested)
        return;
    if (connected) {
        addLogLine(QStringLiteral("Успешное подключение к серверу TLX и RS"));
        IsConnected = true;
        LoadReportsTree();
    } else {
        addLogLine(QStringLiteral("Ощибка подключения к серверу TLX и RS"));
        reportFailure(QStringLiteral("Ощибка подключения к серверу TLX и RS"), connection().lastError());
    }
}

void TForm1::RzBitBtn11Click()
{
    QTreeWidgetItem* current = RzListView2->currentItem();
    // The group row has no parent, so clicking it or having nothing selected starts no run.
    if (RzListView2->selectedItems().isEmpty() || !current || !current->parent())
        return;
    BusyScope busy(*this);
    const QString name = current->text(0);
    // Held for this run only: the window stays open, and the night's run of the template must not find it taken.
    const std::unique_ptr<reports::TemplateRunLock> lock = reports::TemplateRunLock::tryLock(settings::programFolder(), name);
    if (!lock) {
        ShowInfo(automatic::alreadyRunningLine(name));
        return;
    }
    ActionScope action(*this, QStringLiteral("Обработка шаблона рассылки: ") + name);
    JobRunning = true;
    // Also when an error escapes the run: otherwise the template list would refuse every later selection.
    const std::unique_ptr<bool, void (*)(bool*)> jobDone(&JobRunning, [](bool* flag) { *flag = false; });
    settings::makeOwnerOnlyPath(ReportsDir);
    addLogLine(QStringLiteral("Обработка шаблона рассылки: ") + name);
    LoadSubscribesData(name);
    // Each step after loading checks m_closeRequested, so a close during loading skips the run and
    // the closing line.
    if (!m_closeRequested)
        SubscribeExec(name);
    if (!m_closeRequested)
        addLogLine(QStringLiteral("Обработка задания завершена"));
    JobRunning = false;
}

void TForm1::RzBitBtn21Click()
{
    AbortRequested = true;
    // AbortRequested is the flag the window's own work checks; a watched run has its own flag and
    // is told separately.
    if (m_run)
        m_run->requestAbort();
}

void TForm1::RzBitBtn12Click()
{
    close();
}

// ---------------------------------------------------------------------------------------------
// Operation log

void TForm1::addLogLine(const QString& line)
{
    Memo1->appendPlainText(line);
}

void TForm1::addSeparatorLine()
{
    // The separator line is built from the current date and time, so each run's lines in the log
    // are set apart.
    addLogLine(automatic::separatorLine(QDateTime::currentDateTime()));
}

void TForm1::Memo1DblClick()
{
    Memo1->clear();
}
