#pragma once

#include <exception>
#include <functional>
#include <memory>

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include "automatic/ExitStatus.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QDateTimeEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace settings {
class SettingsStore;
struct SettingsData;
} // namespace settings

namespace mail {
struct LetterForm;
struct SendOutcome;
struct SmtpSettings;
} // namespace mail

namespace reports {
class Connection;
struct RunOutcome;
struct RunRecord;
} // namespace reports

namespace automatic {
class AutomaticRun;
class RunWatcher;
struct StepReport;
} // namespace automatic

namespace app {
class CheckDialog;

class CollapsibleGroup;
class ClockLabel;
class LazyPage;
class LetterSettings;
} // namespace app

using automatic::AutoExit;

// The one main window: holds the settings fields, the current template and the process-wide state.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(const QStringList& arguments, QWidget* parent = nullptr);
    ~TForm1() override;

    // --- process-wide state ---
    bool AutoMode = false;
    bool IsConnected = false;
    bool AbortRequested = false;
    bool JobRunning = false;
    bool TaskCreating = false;
    QString ReportsDir;
    QString DestinationDir;
    QString RequestedTemplate;
    QString AutoTemplate;
    QString LogDateStamp;
    QStringList TokenList;
    // Name=value entries of the "Subscribes" section: template name and identifier.
    QStringList SubscribesList;
    quint16 HotKeyValue = 123;
    QString ReportingServerUrl;
    QString ReportingServerLogin;
    QString ReportingServerPassword;
    // Settings this program adds: the access-control server's namespace when an installation's
    // differs from the built-in one, and a private CA trusted besides the system's.
    QString ServiceNamespace;
    QString CACertFile;
    // Template code reports its changes of SubscribesList here; the close merges them into the file.
    void subscribeAdded(const QString& name, const QString& id);
    void subscribeRemoved(const QString& name);

    // --- operations --- (virtual where tests stand in a slow or failing step)
    virtual bool Connect();
    bool Disconect();
    // The connection state Connect leaves behind (service handles, reporting-server logon).
    reports::Connection& connection();
    void loadset();
    // Settings value → the window's fields.
    void showSettings(const settings::SettingsData& d);
    void saveset();
    // The general settings as the window's fields hold them now.
    settings::SettingsData currentSettings() const;
    // Stored-password scrambling (settings::encode / settings::Decode).
    QString encode(const QString& st) const;
    QString Decode(const QString& st) const;
    bool LoadReportsTree();
    virtual bool LoadSubscribesData(const QString& Name);
    bool SaveSubscribesData(const QString& Name);
    bool DeleteSubscribesData(const QString& Name, const QString& Metod);
    // Puts the template list in the order of the template page (Russian collation, case ignored).
    void sortTemplateList();
    // True while the template page is in editing mode.
    bool templateEditing() const { return m_templateEditing; }
    virtual bool SubscribeExec(const QString& Name);
    // True when the last run ended with a failed entry, letter or copy, or without connection data.
    bool lastRunFailed() const { return m_lastRunFailed; }
    // Run history: the last run of a template as the tooltip text ("Последний запуск: ..."), empty
    // when it never ran; the task page shows it for a task's template too.
    QString lastRunTooltip(const QString& templateName) const;
    // The same for every template that ran, from one reading of the file (for a whole list).
    QHash<QString, QString> lastRunTooltips() const;
    // The template a listed task runs (from its description), or empty text.
    QString taskTemplate(const QString& description) const;
    void updateRunTooltips();
    // One letter over SMTP with the window's settings; false after a failure, which it has logged.
    bool SendEmail(const QString& SendTo, const QString& Subject, const QStringList& AttachmentList);
    // The same, telling the server's reply or why the letter failed.
    // tooBigRetried: a refusal for the letter's size is left to the caller, unlogged (RunView::sendEmail).
    mail::SendOutcome sendLetter(const QString& SendTo, const QString& Subject, const QStringList& AttachmentList,
                                 const QString& body = QString(), bool tooBigRetried = false);
    // The same, with the template's own subject and blind copies.
    mail::SendOutcome sendLetter(const QString& SendTo, const QString& Subject, const QStringList& AttachmentList,
                                 const QString& body, bool tooBigRetried, const mail::LetterForm& form);
    // The SMTP fields as a letter is sent with them.
    mail::SmtpSettings smtpSettings() const;
    void addLogLine(const QString& line);
    void addSeparatorLine();
    // Hides the window to the tray (or minimises it where the desktop has no tray).
    void minimizeToTray();

    // Shown for an error that no handler caught.
    void ApplicationEvents1Exception(const std::exception& error);
    // The settings file was there at start-up but could not be read: its line, else empty.
    QString settingsReadError() const { return m_settingsReadError; }

    // SIGTERM, SIGINT or SIGHUP: ends the window as its exit button does, also during long work; a
    // run the window shows is told instead.
    void terminationSignal();
    // An automatic run: the window shows its log, progress and state; closing the window asks it to end.
    // Called before FormCreate, which then shows the run's settings.
    void watch(automatic::AutomaticRun& run);
    // Exit status of an interactive window: 6 when a termination signal's close could not save the settings.
    int exitCode() const { return m_exitCode; }
    // True once a close has been requested; long work checks it and unwinds.
    bool closeRequested() const { return m_closeRequested; }
    // Runs fn with every escaping error sent to the error handler.
    void guard(const std::function<void()>& fn);
    // Long work brackets itself with these so the buttons that start server work are disabled.
    class BusyScope
    {
    public:
        explicit BusyScope(TForm1& form);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        TForm1& m_form;
    };
    bool isBusy() const { return m_busyDepth > 0; }
    // Off while server work runs, then back as they were.
    void setServerButtonsEnabled(bool enabled);

    // The status bar's text pane. A failure the log has just reported with its fixed line shows
    // there as "<line>: <cause>" (automatic mode: on standard error); the pane's tooltip lists
    // every failure of the current action.
    void reportFailure(const QString& line, const QString& cause);
    // What the program is doing now.
    void setActivity(const QString& text);
    QStringList actionFailures() const { return m_actionFailures; }
    // A cause with the passwords the window holds masked where a server quoted them; no cause shows them.
    QString withoutSecrets(const QString& cause) const;
    // One action started by the user or the automatic run: the pane says what is being done and
    // the cursor shows work in progress; the failures of an earlier action are forgotten. Actions
    // started inside another belong to it.
    class ActionScope
    {
    public:
        ActionScope(TForm1& form, const QString& activity);
        ~ActionScope();
        ActionScope(const ActionScope&) = delete;
        ActionScope& operator=(const ActionScope&) = delete;
        // What the pane says when the action ends without a failure.
        void setResult(const QString& text) { m_result = text; }

    private:
        TForm1& m_form;
        QString m_result;
        bool m_outermost;
    };

    // --- handlers ---
    void FormCreate();
    void Timer1Timer();
    void RzBitBtn1Click();
    void RzBitBtn11Click();
    // "Проверить": the pre-flight check of the selected template and the shared parts.
    void checkButtonClick();
    void RzBitBtn21Click();
    void RzBitBtn12Click();
    void Memo1DblClick();
    void RzBitBtn10Click();
    void CACertBrowseClick();
    void RzCheckBox12Click();
    void RzCheckBox8Click();
    void RzClockStatus1DblClick();
    void RzBitBtn9Click();
    // Template page.
    void RzListView2Click();
    void RzBitBtn2Click();
    void RzBitBtn3Click();
    void RzBitBtn15Click();
    void RzBitBtn16Click();
    void RzBitBtn4Click();
    void RzBitBtn5Click();
    void RzBitBtn6Click();
    void RzBitBtn7Click();
    // Template page: the period each report entry would cover, as its tooltip.
    void updatePeriodTooltips();
    QString shownTemplate() const { return m_shownTemplate; }
    // The template's own letter (app/LetterSettings.cpp).
    app::LetterSettings* letterSettings = nullptr;

    // --- controls (created by buildLayout) ---
    QWidget* RzGroupBar1 = nullptr;
    app::CollapsibleGroup* RzGroup1 = nullptr;
    app::CollapsibleGroup* RzGroup2 = nullptr;
    app::CollapsibleGroup* RzGroup3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* AdvEdit2 = nullptr;
    QPushButton* RzBitBtn1 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QPushButton* RzBitBtn14 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QSpinBox* RzNumericEdit1 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLineEdit* AdvEdit1 = nullptr;
    QCheckBox* RzCheckBox12 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QCheckBox* RzCheckBox8 = nullptr;
    QCheckBox* RzCheckBox9 = nullptr;
    QPushButton* RzBitBtn9 = nullptr;
    QPushButton* RzBitBtn13 = nullptr;
    QPushButton* RzBitBtn10 = nullptr;
    QCheckBox* RzCheckBox10 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* AdvEdit3 = nullptr;
    QCheckBox* RzCheckBox13 = nullptr;
    QKeySequenceEdit* HotKey1 = nullptr;
    QPushButton* RzBitBtn17 = nullptr;
    // A private certificate authority's PEM file (CACertFile) and its browse button.
    QLineEdit* CACertEdit = nullptr;
    QPushButton* CACertBrowse = nullptr;

    QTabWidget* RzPageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr; // its content is built when first shown (ensureTaskPage)
    // Template page.
    QTreeWidget* RzListView2 = nullptr;
    QPushButton* RzBitBtn2 = nullptr;
    QPushButton* RzBitBtn3 = nullptr;
    QPushButton* RzBitBtn15 = nullptr;
    QPushButton* RzBitBtn16 = nullptr;
    QTreeWidget* RzListView1 = nullptr;
    QListWidget* RzListBox2 = nullptr;
    QPushButton* RzBitBtn4 = nullptr;
    QPushButton* RzBitBtn5 = nullptr;
    QComboBox* RzComboBox1 = nullptr;
    QComboBox* RzComboBox3 = nullptr;
    QComboBox* RzComboBox4 = nullptr;
    QComboBox* RzComboBox2 = nullptr;
    QListWidget* RzListBox1 = nullptr;
    QPushButton* RzBitBtn6 = nullptr;
    QPushButton* RzBitBtn7 = nullptr;
    QPushButton* RzBitBtn11 = nullptr;
    QPushButton* checkButton = nullptr;
    app::CheckDialog* checkDialog = nullptr; // made on the first check, kept for the next
    // Task page.
    QTreeWidget* RzListView3 = nullptr;
    QPushButton* RzBitBtn8 = nullptr;
    QPushButton* RzBitBtn19 = nullptr;
    QPushButton* RzBitBtn20 = nullptr;
    QComboBox* RzComboBox5 = nullptr;
    QComboBox* RzComboBox6 = nullptr;
    QDateTimeEdit* AdvDateTimePicker1 = nullptr;
    QCheckBox* RzCheckBox1 = nullptr;
    QCheckBox* RzCheckBox2 = nullptr;
    QCheckBox* RzCheckBox3 = nullptr;
    QCheckBox* RzCheckBox4 = nullptr;
    QCheckBox* RzCheckBox5 = nullptr;
    QCheckBox* RzCheckBox6 = nullptr;
    QCheckBox* RzCheckBox7 = nullptr;
    QListWidget* RzCheckList2 = nullptr;
    QListWidget* RzCheckList1 = nullptr;
    QCheckBox* RzCheckBox11 = nullptr;
    QPushButton* RzBitBtn18 = nullptr;

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* RzBitBtn21 = nullptr;
    QPushButton* RzBitBtn12 = nullptr;
    QStatusBar* RzStatusBar1 = nullptr;
    QLabel* RzStatusPane1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    app::ClockLabel* RzClockStatus1 = nullptr;

    QTimer* Timer1 = nullptr;
    QSystemTrayIcon* RzTrayIcon1 = nullptr;

    // The window is fitted to its screen when first shown.
    void setVisible(bool visible) override;
    // The task page's controls exist once it was first shown; code reaching them otherwise calls this.
    void ensureTaskPage();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void buildTaskPage();
    void connectWindowHandlers();
    void restoreFromTray();
    void showPasswordWhileHeld(QPushButton* button, QLineEdit* field);
    void connectHandlers();
    void fillChoiceBoxes();
    void requestClose();
    void FormClose();
    // Template page.
    void connectTemplateHandlers();
    void setTemplateEditing(bool editing);
    QTreeWidgetItem* selectedTemplateItem() const;
    QTreeWidgetItem* templateGroup();
    void selectTemplateSilently(const QString& name);

    // Run history: a window run is recorded when it ends.
    void noteRunEnd(const QString& Name, const reports::RunOutcome* outcome, const QString& error);
    // A history record keeps no password the window holds, whatever a server quoted.
    void maskSecrets(reports::RunRecord& record) const;
    // Where a shared step's lines and failures go.
    automatic::StepReport stepReport();
    QDateTime m_runStarted;

    int m_exitCode = 0;
    bool m_lastRunFailed = false;
    int m_busyDepth = 0;
    int m_actionDepth = 0;
    QStringList m_actionFailures;
    QList<bool> m_serverButtonsBefore;
    bool m_fittedToScreen = false;
    app::LazyPage* m_taskPage = nullptr;
    bool m_interactiveMode = false; // RzCheckBox11's setting until the task page is built
    bool m_closeRequested = false;
    bool m_closed = false;
    bool m_terminating = false;
    automatic::AutomaticRun* m_run = nullptr;
    std::unique_ptr<automatic::RunWatcher> m_runView;
    QString m_settingsReadError;
    // The link to both servers (connections, service handles, header), made on first use.
    struct ConnectionDeleter
    {
        void operator()(reports::Connection* c) const;
    };
    std::unique_ptr<reports::Connection, ConnectionDeleter> m_connection;
    // What loadset read, so saveset writes only this process's own changes.
    std::shared_ptr<settings::SettingsStore> m_settingsStore;
    // The template whose data the editor's controls hold.
    QString m_shownTemplate;
    bool m_templateEditing = false;
    bool m_restoringTemplateSelection = false;
    bool m_sizeable = false;

    // --- Task page ---
public:
    void TabSheet2Show();
    void RzComboBox6Change();
    void RzBitBtn18Click();
    void RzBitBtn19Click();
    void RzBitBtn8Click();
    bool NewTask(const QString& Name, quint32 Wday, quint32 Mday, quint32 MMonth, qint16 LastDay);
    bool GetTaskList();
    // Name: the task as the list read it (its id; the shown name on Windows).
    bool DeleteTask(const QString& Name);
    static void SetBit(bool Astate, quint32& Abyte, quint8 ABit);
    // Row images of RzListView3: 0 an enabled task, 1 a disabled one.
    QList<QIcon> ImageList1;
    // Images of the "Итог" column: "Успешно", "С ошибками", "Нет подключения", "Прервано", "Нет шаблона".
    QList<QIcon> OutcomeImages;
    // Local time of the page's default start and its check of a one-time start; tests give another.
    std::function<QDateTime()> taskClock = [] { return QDateTime::currentDateTime(); };
    // After a template is deleted: logs each task that still runs it.
    void warnTasksOfTemplate(const QString& name);

private:
    QList<QCheckBox*> weekdayBoxes() const;
    void connectTaskHandlers();
    void connectTaskPageHandlers();
};
