#include "app/Unit1.h"

#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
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
#include "app/OperationLog.h"
#include "automatic/Watchdog.h"
#include "reports/Causes.h"
#include "reports/Connection.h"
#include "reports/TemplateRunLock.h"
#include "settings/NameValueList.h"
#include "settings/ProgramFolder.h"
#include "settings/ReadError.h"
#include "soap/TransferHooks.h"

namespace {

QString demangledClassName(const std::exception& error)
{
    const char* raw = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : raw);
}

// Watchdog interval for tests of the automatic mode, which cannot wait ten minutes.
int watchdogOverrideMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TELVARIX_TEST_WATCHDOG_MS", &ok);
    return ok && ms > 0 ? ms : 0;
}

} // namespace

TForm1::TForm1(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent)
    , TokenList(app::splitCommandLine(arguments))
    , m_lastWords(std::make_shared<app::LastWords>())
{
    setObjectName(QStringLiteral("Form1"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1500);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(watchdogOverrideMs() ? watchdogOverrideMs() : DefaultWatchdogMs);
    buildLayout();
    connectHandlers();

    TelvarixApplication::setErrorHandler([this](const std::exception& e) { ApplicationEvents1Exception(e); });
    soap::setTransferHooks(
        {[] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }, [this] { return m_closeRequested; }});
}

TForm1::~TForm1()
{
    TelvarixApplication::setErrorHandler({});
    soap::setTransferHooks({});
    MessDlgs::setUnattended({});
}

void TForm1::guard(const std::function<void()>& fn)
{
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
    const auto wrap = [this](void (TForm1::*handler)()) {
        return [this, handler] { guard([this, handler] { (this->*handler)(); }); };
    };
    connect(Timer1, &QTimer::timeout, this, wrap(&TForm1::Timer1Timer));
    connect(Timer2, &QTimer::timeout, this, wrap(&TForm1::Timer2Timer));
    connect(RzBitBtn1, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn1Click));
    connect(RzBitBtn11, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn11Click));
    connect(checkButton, &QPushButton::clicked, this, wrap(&TForm1::checkButtonClick));
    connect(RzBitBtn21, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn21Click));
    connect(RzBitBtn12, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn12Click));
    connect(RzBitBtn9, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn9Click));
    Memo1->viewport()->installEventFilter(this);
    connectTemplateHandlers();
    connectTaskHandlers();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (Memo1 && watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        guard([this] { Memo1DblClick(); });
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
    AutoMode = app::isAutomaticMode(TokenList);
    if (AutoMode)
        MessDlgs::setUnattended([this](const QString& line) { addLogLine(line); });

    try {
        loadset();
    } catch (const settings::ReadError& e) {
        // Defaults stand in for the settings; the close must not write them over the file.
        m_settingsReadError = QString::fromUtf8(e.what());
        if (!AutoMode)
            ShowError(m_settingsReadError);
    }

    RzListView2->clear();
    auto* group = new QTreeWidgetItem(RzListView2, {QStringLiteral("Шаблоны расылки")});
    group->setData(0, Qt::UserRole, 0);
    group->setFlags(Qt::ItemIsEnabled);
    group->setExpanded(true);
    RequestedTemplate = app::requestedTemplate(TokenList);
    for (const QString& entry : std::as_const(SubscribesList)) {
        const QString name = settings::entryName(entry);
        const QString value = settings::entryValue(entry);
        if (name == RequestedTemplate)
            AutoTemplate = name;
        auto* item = new QTreeWidgetItem(group, {name, value});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    RzListView2->sortItems(0, Qt::AscendingOrder);
    sortTemplateList();
    updateRunTooltips();

    fillChoiceBoxes();

    Timer1->start();
    Timer2->start();
    m_sinceStart.start();
}

void TForm1::fillChoiceBoxes()
{
    using Items = QList<std::pair<QString, QString>>;
    const auto fill = [](QComboBox* box, const Items& items) {
        box->clear();
        for (const auto& [caption, code] : items)
            box->addItem(caption, code);
        box->setCurrentIndex(0);
        box->setEnabled(false);
    };
    fill(RzComboBox1, {{QStringLiteral("Отправить Email"), QStringLiteral("0")},
                       {QStringLiteral("Сохранить файл"), QStringLiteral("1")},
                       {QStringLiteral("Отправить Email и сохранить файл"), QStringLiteral("2")}});
    fill(RzComboBox3,
         {{QStringLiteral("Текущий месяц"), QStringLiteral("0")}, {QStringLiteral("Предыдущий месяц"), QStringLiteral("1")}});
    fill(RzComboBox4, {{QStringLiteral("Текущий день"), QStringLiteral("0")},
                       {QStringLiteral("Предыдущий день"), QStringLiteral("1")},
                       {QStringLiteral("Текущий месяц"), QStringLiteral("2")},
                       {QStringLiteral("Предыдущий месяц"), QStringLiteral("3")},
                       {QStringLiteral("За предыдущую неделю"), QStringLiteral("4")},
                       {QStringLiteral("За текущую неделю"), QStringLiteral("5")}});
    fill(RzComboBox2, {{QStringLiteral("PDF"), QStringLiteral("pdf")},
                       {QStringLiteral("XML"), QStringLiteral("xml")},
                       {QStringLiteral("CSV"), QStringLiteral("csv")},
                       {QStringLiteral("HTML4.0"), QStringLiteral("html")},
                       {QStringLiteral("MHTML"), QStringLiteral("mhtml")},
                       {QStringLiteral("EXCEL"), QStringLiteral("xls")},
                       {QStringLiteral("IMAGE"), QStringLiteral("tiff")},
                       {QStringLiteral("WORD"), QStringLiteral("doc")}});
}

void TForm1::setWatchdogInterval(int ms)
{
    if (watchdogOverrideMs() == 0)
        Timer2->setInterval(ms);
}

// ---------------------------------------------------------------------------------------------
// Timers

void TForm1::Timer1Timer()
{
    Timer1->stop();
    if (RzCheckBox13 && RzCheckBox13->isChecked())
        minimizeToTray();
    addSeparatorLine();
    addLogLine(QStringLiteral("Директория копирования отчетов: ") + DestinationDir);
    if (!AutoMode)
        return;

    addLogLine(QStringLiteral("Режим автоматического запуска"));
    m_runStarted = QDateTime::currentDateTime();
    if (!m_settingsReadError.isEmpty()) {
        addLogLine(m_settingsReadError);
        reportFailure(m_settingsReadError, QString());
        addSeparatorLine();
        finishAutomaticRun(AutoExit::SettingsUnreadable);
        return;
    }
    // Before any server is asked: the run that holds the template does all of its work.
    if (!AutoTemplate.isEmpty() && !lockTemplateRun(AutoTemplate)) {
        const QString line = automatic::alreadyRunningLine(AutoTemplate);
        addLogLine(line);
        reportFailure(line, QString());
        addSeparatorLine();
        finishAutomaticRun(AutoExit::AlreadyRunning);
        return;
    }
    AutoExit outcome = AutoExit::Completed;
    {
        BusyScope busy(*this);
        ActionScope action(*this, QStringLiteral("Режим автоматического запуска"));
        const bool connected = Connect();
        if (m_closeRequested)
            return; // the watchdog or a close took over; it has written the log
        if (!connected) {
            addLogLine(QStringLiteral("Нет подключения к серверу TLX или RS"));
            reportFailure(QStringLiteral("Нет подключения к серверу TLX или RS"), connection().lastError());
            outcome = AutoExit::NoConnection;
        } else if (!AutoTemplate.isEmpty()) {
            addLogLine(QStringLiteral("Старт обработки шаблона рассылки: ") + AutoTemplate);
            LoadSubscribesData(AutoTemplate);
            if (m_closeRequested)
                return;
            SubscribeExec(AutoTemplate);
            if (m_closeRequested)
                return;
            addLogLine(QStringLiteral("Обработка завершена"));
            if (lastRunFailed())
                outcome = AutoExit::RunFailed;
        } else {
            addLogLine(QStringLiteral("Ошибка. Заданный шаблон рассылки не найден в предустановках:") + RequestedTemplate);
            QStringList stored;
            for (const QString& entry : std::as_const(SubscribesList))
                stored << settings::entryName(entry);
            reportFailure(QStringLiteral("Ошибка. Заданный шаблон рассылки не найден в предустановках:") + RequestedTemplate,
                          reports::unknownTemplateCause(RequestedTemplate, stored));
            outcome = AutoExit::UnknownTemplate;
        }
        addSeparatorLine();
    }
    finishAutomaticRun(outcome);
}

void TForm1::Timer2Timer()
{
    Timer2->stop();
    if (!AutoMode || m_logWritten)
        return;
    addLogLine(QStringLiteral("Неизвестная ошибка"));
    reportFailure(QStringLiteral("Неизвестная ошибка"), watchdogCause());
    finishAutomaticRun(AutoExit::Watchdog);
}

// The one place an automatic run ends: the log file is written once and the window closes.
void TForm1::noteWaitingOn(const QString& what, const QString& verb)
{
    m_waitingOn = what;
    m_waitingVerb = verb;
}

// "Render2 отчета <entry> не завершился за <n> мин": what the run was waiting on when time ran out.
QString TForm1::watchdogCause() const
{
    return automatic::watchdogCause(Timer2->interval(), m_waitingOn, m_waitingVerb);
}

void TForm1::finishAutomaticRun(AutoExit code)
{
    if (m_logWritten)
        return;
    writeAutomaticLog(code);
    requestClose();
}

void TForm1::writeAutomaticLog(AutoExit code)
{
    m_logWritten = true;
    m_exitCode = static_cast<int>(code);
    try {
        Log(LogDateStamp);
    } catch (const std::exception& e) {
        TelvarixApplication::printError(reports::causeOf(e));
        m_exitCode = static_cast<int>(AutoExit::CloseFailed);
    }
    // Said, or failed with its reason: an overdue end has nothing left to append, and exits as the run ended.
    m_lastWords->forget();
    m_lastWords->setExitStatus(m_exitCode);
    // The notice first, so the record tells whether a close request cut it.
    const bool noticeCut = sendFailureNotice();
    recordAutomaticRun(noticeCut);
}

bool TForm1::lockTemplateRun(const QString& name)
{
    std::unique_ptr<reports::TemplateRunLock> lock = reports::TemplateRunLock::tryLock(settings::programFolder(), name);
    if (!lock)
        return false;
    m_runLock = std::move(lock);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Buttons

void TForm1::RzBitBtn1Click()
{
    BusyScope busy(*this);
    ActionScope action(*this, QStringLiteral("Подключение к серверу TLX…"));
    IsConnected = false;
    const bool connected = Connect();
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
    if (!m_closeRequested)
        SubscribeExec(name);
    if (!m_closeRequested)
        addLogLine(QStringLiteral("Обработка задания завершена"));
    JobRunning = false;
}

void TForm1::RzBitBtn21Click()
{
    AbortRequested = true;
}

void TForm1::RzBitBtn12Click()
{
    close();
}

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
    m_closeRequested = true;
    if (m_busyDepth > 0) {
        event->ignore(); // long work is on the stack: it unwinds first, then the close completes
        return;
    }
    // An automatic run closed by hand before its end still leaves its log behind.
    if (AutoMode && !m_logWritten)
        writeAutomaticLog(AutoExit::Interrupted);
    bool closed = false;
    guard([this, &closed] {
        FormClose();
        closed = true;
    });
    if (!closed && !AutoMode && !m_terminating) {
        // Interactive: the settings could not be saved; the window stays so nothing is lost.
        m_closeRequested = false;
        event->ignore();
        return;
    }
    m_closed = true;
    event->accept();
    Timer1->stop();
    Timer2->stop();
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
        // Nobody answers a box in automatic mode or while the system shuts down.
        if (!AutoMode && !m_terminating)
            throw;
        TelvarixApplication::printError(reports::causeOf(e));
        m_exitCode = static_cast<int>(AutoExit::CloseFailed);
    }
}

void TForm1::terminationSignal()
{
    if (m_closed)
        return;
    m_terminating = true;
    if (AutoMode && !m_logWritten) {
        addLogLine(QStringLiteral("Работа прервана сигналом завершения"));
        m_lastWords->prepare(settings::programFolder() + LogDateStamp + QStringLiteral("_Log.txt"),
                             Memo1->toPlainText().split(u'\n'));
    }
    // Work in progress sees the request, cancels its transfer and unwinds; the close then writes the log.
    requestClose();
}

// ---------------------------------------------------------------------------------------------
// Errors

void TForm1::ApplicationEvents1Exception(const std::exception& error)
{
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
        ShowInfo(QString::fromUtf8(error.what()) + u' ' + demangledClassName(error) + u' ');
    }
    TaskCreating = false;
    // Nobody is at the screen in automatic mode: an escaped error ends the run.
    if (AutoMode && !m_closed) {
        if (!m_logWritten)
            addSeparatorLine();
        finishAutomaticRun(AutoExit::EscapedError);
    }
}

// ---------------------------------------------------------------------------------------------
// Operation log

void TForm1::addLogLine(const QString& line)
{
    Memo1->appendPlainText(line);
}

void TForm1::addSeparatorLine()
{
    addLogLine(app::separatorLine(QDateTime::currentDateTime()));
}

void TForm1::Memo1DblClick()
{
    Memo1->clear();
}

void TForm1::Log(const QString& dat)
{
    const QString text = Memo1->toPlainText();
    const QStringList lines = text.isEmpty() ? QStringList() : text.split(u'\n');
    app::writeLogFile(settings::programFolder() + dat + QStringLiteral("_Log.txt"), lines);
}
