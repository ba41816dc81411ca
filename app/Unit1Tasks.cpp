// Task page: scheduled runs of a template, their list and deletion.
#include "app/Unit1.h"

#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QDateTimeEdit>
#include <QTreeWidget>

#include "app/MessDlgs.h"
#include "app/OwnIcons.h"
#include "reports/RunHistory.h"
#include "reports/RunStatus.h"
#include "scheduler/TaskService.h"
#include "settings/NameValueList.h"

namespace {

// Every task is registered, listed and deleted under this one scheduler folder, so the list shows
// only this program's tasks.
const std::string TaskFolder = "TelvarixReportSend";

// Captions of the run types in the order of their codes "1" to "4".
QStringList runTypes()
{
    // A caption's index plus one is its code. TabSheet2Show uses that to fill RzComboBox6, and
    // taskTemplate searches descriptions for these same captions.
    return {QStringLiteral("Разово"), QStringLiteral("Ежедневно"), QStringLiteral("Еженедельно"), QStringLiteral("Ежемесячно")};
}

std::string u8(const QString& text)
{
    // The scheduler's interface takes std::string, so texts cross it as UTF-8.
    return text.toUtf8().toStdString();
}

QString fromU8(const std::string& text)
{
    // The explicit size keeps every byte of the string, including any embedded zero.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The regional long-time format without its time-zone field.
QString longTime(const QLocale& locale)
{
    QString out;
    bool quoted = false;
    // Walks the format while tracking apostrophe-quoted literals and drops unquoted 't', the
    // time-zone field. For example, "HH:mm:ss t" becomes "HH:mm:ss " and then, trimmed,
    // "HH:mm:ss". A quoted 't' survives.
    for (const QChar c : locale.timeFormat(QLocale::LongFormat)) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    return out.trimmed();
}

QString shortDate(const QLocale& locale, const scheduler::LocalTime& t)
{
    // A task that has not run, or has no next run, gets an empty cell.
    if (t.isNull())
        return QString();
    return locale.toString(QDate(t.year, t.month, t.day), locale.dateFormat(QLocale::ShortFormat));
}

QDateTime localDateTime(const scheduler::LocalTime& t)
{
    if (t.isNull())
        return {};
    // A null time gives an invalid QDateTime. The result is a local date and time used only to
    // look the run up in the history.
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

QString stateText(const std::optional<int>& state)
{
    // No state at all means the scheduler could not be asked, which is a different case from a
    // state it reports as unknown.
    if (!state)
        return QStringLiteral("Служба планировщика недоступна");
    switch (*state) {
    case scheduler::StateUnknown:
        return QStringLiteral("Неизвестно");
    case scheduler::StateDisabled:
        return QStringLiteral("Отключено");
    case scheduler::StateQueued:
        return QStringLiteral("В очереди");
    case scheduler::StateReady:
        return QStringLiteral("Готово");
    case scheduler::StateRunning:
        return QStringLiteral("Выполеняется");
    default:
        return QString();
    }
}

QString resultText(const std::optional<std::int32_t>& result)
{
    // A missing result leaves the cell empty, while any code not listed here shows as unknown.
    if (!result)
        return QString();
    switch (*result) {
    case scheduler::ResultReady:
        return QStringLiteral("Готово для запуска");
    case scheduler::ResultRunning:
        return QStringLiteral("Выполняется");
    case scheduler::ResultDisabled:
        return QStringLiteral("Выключено");
    case scheduler::ResultHasNotRun:
        return QStringLiteral("Еще не запускалось");
    case scheduler::ResultTerminated:
        return QStringLiteral("Остановленно пользователем");
    default:
        return QStringLiteral("Неизвестно");
    }
}

QIcon taskIcon(const QColor& fill)
{
    // Draws a 16×16 clock-like badge: a filled circle with a darker outline and two white hands.
    // Only the fill colour differs between icons.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(fill.darker(150));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    painter.setPen(QPen(Qt::white, 1.6));
    painter.drawLine(QPointF(8, 5), QPointF(8, 8.5));
    painter.drawLine(QPointF(8, 8.5), QPointF(10.5, 10));
    return QIcon(pixmap);
}

// The "Итог" column; the values index TForm1::OutcomeImages.
enum class Outcome { Success, WithErrors, NoConnection, Interrupted, NoTemplate };

Outcome outcomeOf(const reports::RunRecord& r)
{
    // The same verdict as "/status" gives.
    switch (reports::runResultOf(r)) {
    case reports::RunResult::Success:
        return Outcome::Success;
    case reports::RunResult::NoConnection:
        return Outcome::NoConnection;
    case reports::RunResult::Interrupted:
        return Outcome::Interrupted;
    case reports::RunResult::WithErrors:
        break;
    }
    return Outcome::WithErrors;
}

QString outcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Success:
        return QStringLiteral("Успешно");
    case Outcome::WithErrors:
        return QStringLiteral("С ошибками");
    case Outcome::NoConnection:
        return QStringLiteral("Нет подключения");
    case Outcome::Interrupted:
        return QStringLiteral("Прервано");
    case Outcome::NoTemplate:
        return QStringLiteral("Нет шаблона");
    }
    return QString();
}

// Why a stored task will not start while nobody is logged in; empty when it will, or the platform
// cannot tell (there the scheduler's acceptance is the answer).
QString unattendedProblem(scheduler::TaskService& service, const scheduler::Registered& registered)
{
    // A deferred registration is checked first. The logon check adds text only when
    // runsWithoutLogon() compares equal to false. Otherwise the result is empty and no command is
    // appended.
    QString why;
    if (registered.deferred)
        why = QStringLiteral("она не запустится, пока пользователь не войдет в систему: диспетчер служб пользователя "
                             "systemd сейчас недоступен.");
    else if (service.runsWithoutLogon() == false)
        why = QStringLiteral("таймер работает, только пока пользователь находится в системе.");
    else
        return {};
    const QString command = fromU8(service.unattendedCommand());
    // The command is appended only when the service offers one.
    if (!command.isEmpty())
        why +=
            QStringLiteral("\nЧтобы задания выполнялись без входа в систему, включите постоянный сеанс пользователя: ") + command;
    return why;
}

// A daily task runs on every day, and its disabled weekday boxes say so; the weekly choice they
// held comes back with any other run type.
void showEveryDay(const QList<QCheckBox*>& boxes, bool everyDay)
{
    // Each box remembers its weekly choice in this dynamic property. It is stored only when the
    // property is still unset, so repeated every-day calls never overwrite the real choice with
    // the forced check. Example: a box checked off switches to daily, shows checked, and returns
    // to off when the type leaves daily. The property is then cleared.
    const char* const weekly = "weeklyChoice";
    for (QCheckBox* box : boxes) {
        const QVariant kept = box->property(weekly);
        if (everyDay) {
            if (!kept.isValid())
                box->setProperty(weekly, box->isChecked());
            box->setChecked(true);
        } else if (kept.isValid()) {
            box->setChecked(kept.toBool());
            box->setProperty(weekly, QVariant());
        }
    }
}

bool isChecked(const QListWidget* list, int row)
{
    // A row past the list's end has no item and counts as unchecked.
    return list->item(row) && list->item(row)->checkState() == Qt::Checked;
}

} // namespace

void TForm1::connectTaskHandlers()
{
    connect(RzPageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        // Only switching to TabSheet2 refreshes it, and the refresh runs inside guard.
        if (RzPageControl1->widget(index) == TabSheet2)
            guard([this] { TabSheet2Show(); });
    });
}

void TForm1::connectTaskPageHandlers()
{
    // Turns a member handler into a slot that runs it inside guard, so each button and combo
    // handler gets the same wrapping.
    const auto wrap = [this](void (TForm1::*handler)()) {
        return [this, handler] { guard([this, handler] { (this->*handler)(); }); };
    };
    connect(RzComboBox6, &QComboBox::currentIndexChanged, this, wrap(&TForm1::RzComboBox6Change));
    connect(RzBitBtn18, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn18Click));
    connect(RzBitBtn19, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn19Click));
    connect(RzBitBtn8, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn8Click));
    RzListView3->setIconSize(QSize(16, 16));
    // Index 0 is the enabled-task icon and index 1 the disabled one, as GetTaskList picks them by
    // task.enabled.
    ImageList1 = {taskIcon(QColor(0x2e, 0x8b, 0x3a)), taskIcon(QColor(0x9a, 0x9a, 0x9a))};
    // Appended in the Outcome enum's order, because GetTaskList indexes this list by the enum's
    // value.
    for (const char* name : {"success", "errors", "no-connection", "interrupted", "no-template"})
        OutcomeImages.append(app::ownIcon(QStringLiteral("outcome-") + QLatin1String(name), u"icons"));
}

void TForm1::TabSheet2Show()
{
    ensureTaskPage();
    // The picker's date range follows its shown sections; cleared, today can be set whatever it held.
    AdvDateTimePicker1->clearMinimumDateTime();
    AdvDateTimePicker1->clearMaximumDateTime();
    AdvDateTimePicker1->setDateTime(QDateTime(taskClock().date(), QTime(8, 0, 0)));
    {
        // Signals are blocked while refilling, so filling the template list does not run any
        // change handler.
        const QSignalBlocker blockTemplates(RzComboBox5);
        RzComboBox5->clear();
        // Template names are the children of RzListView2's first top-level item. With no such item
        // the box stays empty and its index becomes -1.
        if (const QTreeWidgetItem* group = RzListView2->topLevelItem(0))
            for (int i = 0; i < group->childCount(); ++i)
                RzComboBox5->addItem(group->child(i)->text(0));
        RzComboBox5->setCurrentIndex(RzComboBox5->count() > 0 ? 0 : -1);
    }
    {
        const QSignalBlocker blockTypes(RzComboBox6);
        RzComboBox6->clear();
        const QStringList types = runTypes();
        for (int i = 0; i < types.size(); ++i)
            RzComboBox6->addItem(types[i], QString::number(i + 1));
        // Selecting daily, code "2", with signals blocked does not run RzComboBox6Change. That is
        // why every-day display is applied explicitly just below.
        RzComboBox6->setCurrentIndex(1);
    }
    showEveryDay(weekdayBoxes(), true);
    GetTaskList();
}

void TForm1::RzComboBox6Change()
{
    ensureTaskPage();
    const QString code = RzComboBox6->currentData().toString();
    // A one-time run, code "1", shows date and time with no range limits. Every other type shows
    // only the time.
    if (code == u"1") {
        AdvDateTimePicker1->setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm:ss"));
        AdvDateTimePicker1->clearMinimumDateTime();
        AdvDateTimePicker1->clearMaximumDateTime();
    } else {
        AdvDateTimePicker1->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    }
    // Weekday boxes are editable only for weekly, code "3". Daily, code "2", shows them all
    // checked. The day and month lists are editable only for monthly, code "4".
    for (QCheckBox* box : weekdayBoxes())
        box->setEnabled(code == u"3");
    showEveryDay(weekdayBoxes(), code == u"2");
    RzCheckList1->setEnabled(code == u"4");
    RzCheckList2->setEnabled(code == u"4");
}

QList<QCheckBox*> TForm1::weekdayBoxes() const
{
    return {RzCheckBox1, RzCheckBox2, RzCheckBox3, RzCheckBox4, RzCheckBox5, RzCheckBox6, RzCheckBox7};
}

void TForm1::SetBit(bool Astate, quint32& Abyte, quint8 ABit)
{
    // The bit number is masked to 0..31 so the shift stays within 32 bits. A bit number of 32
    // would land on bit 0.
    const quint32 bit = quint32(1) << (ABit & 31);
    Abyte = Astate ? (Abyte | bit) : (Abyte & ~bit);
}

void TForm1::RzBitBtn18Click()
{
    ensureTaskPage();
    TaskCreating = false;
    if (Edit3->text().isEmpty()) {
        ShowInfo(QStringLiteral("Ошибка. Логин администратора не задан"));
        return;
    }
    quint32 Wday = 0;
    quint32 Mday = 0;
    quint32 MMonth = 0;
    // Weekday bit 0 comes from RzCheckBox7 and bits 1 to 6 from RzCheckBox1 to RzCheckBox6.
    SetBit(RzCheckBox7->isChecked(), Wday, 0);
    SetBit(RzCheckBox1->isChecked(), Wday, 1);
    SetBit(RzCheckBox2->isChecked(), Wday, 2);
    SetBit(RzCheckBox3->isChecked(), Wday, 3);
    SetBit(RzCheckBox4->isChecked(), Wday, 4);
    SetBit(RzCheckBox5->isChecked(), Wday, 5);
    SetBit(RzCheckBox6->isChecked(), Wday, 6);
    // Rows 0 to 30 of RzCheckList1 become bits 0 to 30 of Mday. Row 31 is the last-day entry,
    // which sets LastDay to -1.
    for (int day = 0; day < 31; ++day)
        SetBit(isChecked(RzCheckList1, day), Mday, quint8(day));
    const qint16 LastDay = isChecked(RzCheckList1, 31) ? -1 : 0;
    // Rows 0 to 11 of RzCheckList2 become bits 0 to 11 of MMonth.
    for (int month = 0; month < 12; ++month)
        SetBit(isChecked(RzCheckList2, month), MMonth, quint8(month));

    const QString code = RzComboBox6->currentData().toString();
    if (code == u"3" && Wday == 0) {
        ShowInfo(QStringLiteral("Ошибка. Не выбран ни один день денели"));
        return;
    }
    // A monthly run needs at least one day, or the last day, and at least one month. Example: only
    // the last day and row 2 checked gives Mday 0, LastDay -1 and MMonth 4, which is accepted.
    if (code == u"4" && !((Mday != 0 || LastDay != 0) && MMonth != 0)) {
        ShowInfo(QStringLiteral("Ошибка. Не выбран ни один день или месяц"));
        return;
    }
    // A one-time trigger in the past never fires, though the scheduler takes it.
    if (code == u"1" && AdvDateTimePicker1->dateTime() <= taskClock()) {
        ShowInfo(QStringLiteral("Время запуска уже прошло"));
        return;
    }
    QString name;
    // A cancelled or blank input leaves the name empty and ends the creation below.
    InputText(QStringLiteral("Введие имя задачи"), QStringLiteral("Имя:"), QString(), name);
    name = name.trimmed();
    if (name.isEmpty())
        return;
    // A name that differs only in letter case from a listed task counts as a duplicate.
    for (int i = 0; i < RzListView3->topLevelItemCount(); ++i) {
        if (RzListView3->topLevelItem(i)->text(0).compare(name, Qt::CaseInsensitive) == 0) {
            ShowInfo(QStringLiteral("Ошибка. Задание с таким именем уже существует"));
            return;
        }
    }
    NewTask(name, Wday, Mday, MMonth, LastDay);
}

bool TForm1::NewTask(const QString& Name, quint32 Wday, quint32 Mday, quint32 MMonth, qint16 LastDay)
{
    ensureTaskPage();
    const QDateTime when = AdvDateTimePicker1->dateTime();
    // The start boundary is written as a local date and time with no time zone.
    const QString startBoundary = when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // The flag stays true if anything below throws before registration, which marks the failure as
    // a failed creation.
    TaskCreating = true;
    const QString templateName = RzComboBox5->currentText().trimmed();
    const QString code = RzComboBox6->currentData().toString();
    // Refused before anything is registered; the error reaches the handler as a failed creation.
    if (!scheduler::isAcceptableTaskName(u8(Name)))
        throw scheduler::TaskError(u8(QStringLiteral("Недопустимое имя задачи «") + Name +
                                      QStringLiteral("»: в нем не может быть \\, / и управляющих символов, и оно не может "
                                                     "быть «.» или «..»")));
    if (scheduler::hasControlCharacter(u8(templateName)))
        throw scheduler::TaskError(u8(QStringLiteral("В имени шаблона рассылки не может быть управляющих символов")));

    std::unique_ptr<scheduler::TaskService> service = scheduler::createTaskService();
    // If the scheduler cannot be reached, the flag is reset and false returned, with no message
    // shown here.
    if (!service->connect()) {
        TaskCreating = false;
        return false;
    }

    const QLocale locale = QLocale::system();
    QString whenText;
    // Example: a one-time run on some date at 00:00 is described by the date alone. At 08:30 the
    // long time is added. Repeating types show only the time.
    if (code == u"1") {
        whenText = locale.toString(when.date(), locale.dateFormat(QLocale::ShortFormat));
        if (when.time() != QTime(0, 0))
            whenText += u' ' + locale.toString(when.time(), longTime(locale));
    } else {
        whenText = locale.toString(when.time(), longTime(locale));
    }
    scheduler::TaskDefinition definition;
    definition.author = "TelvarixReportSend";
    // taskTemplate parses this exact layout, prefix plus template plus ", " plus run type plus a
    // space, so changing it breaks reading templates back from existing tasks.
    definition.description = u8(QStringLiteral("Шаблон рассылки ") + templateName + QStringLiteral(", ") +
                                RzComboBox6->currentText() + u' ' + whenText);
    const QString program = QCoreApplication::applicationFilePath();
    definition.action.path = u8(QDir::toNativeSeparators(program));
    definition.action.workingDirectory = u8(QDir::toNativeSeparators(QFileInfo(program).absolutePath()));
    // The task starts this same program with "/a" and the template's name prefixed by '/'.
    definition.action.arguments = {"/a", u8(u'/' + templateName)};
    scheduler::Trigger& trigger = definition.trigger;
    // The code "1" to "4" is cast directly to the trigger type.
    trigger.type = static_cast<scheduler::TriggerType>(code.toInt());
    trigger.id = u8(QStringLiteral("Однократный запуск"));
    trigger.startBoundary = u8(startBoundary);
    trigger.enabled = true;
    if (code == u"3")
        trigger.daysOfWeek = quint16(Wday);
    if (code == u"4") {
        trigger.runOnLastDayOfMonth = LastDay;
        trigger.daysOfMonth = Mday;
        trigger.monthsOfYear = quint16(MMonth);
    }

    // In interactive mode the task is registered with no stored logon. Otherwise it uses the
    // administrator login and password from Edit3 and AdvEdit3, trimmed.
    const scheduler::LogonType logon = RzCheckBox11->isChecked() ? scheduler::LogonType::None : scheduler::LogonType::Password;
    const scheduler::Registered registered = service->registerTask(
        TaskFolder, u8(Name), definition, {u8(Edit3->text().trimmed()), u8(AdvEdit3->text().trimmed())}, logon);
    // Registered: whatever fails from here is not a failed creation.
    TaskCreating = false;
    if (registered.deferred)
        addLogLine(QStringLiteral("Служба планировщика недоступна: задача начнет выполняться после следующего входа в систему"));
    if (!registered.unattendedRefusal.empty())
        addLogLine(QStringLiteral("Не удалось разрешить запуск задания без входа в систему: ") +
                   fromU8(registered.unattendedRefusal));
    // A task that may not start without a logged-in user still counts as created, but is reported
    // as a warning with the reason.
    const QString unattended = unattendedProblem(*service, registered);
    if (unattended.isEmpty())
        ShowInfo(QStringLiteral("Задача успешно создана: ") + fromU8(registered.name));
    else
        ShowWarning(QStringLiteral("Задача создана: ") + fromU8(registered.name) + QStringLiteral(", но ") + unattended);
    GetTaskList();
    TaskCreating = false;
    return true;
}

// The template a task runs, read back from the description NewTask wrote:
// "Шаблон рассылки " + template + ", " + run type + " " + when.
QString TForm1::taskTemplate(const QString& description) const
{
    const QString prefix = QStringLiteral("Шаблон рассылки ");
    // Descriptions not written by NewTask give an empty template name.
    if (!description.startsWith(prefix))
        return {};
    for (const QString& type : runTypes()) {
        // Run types are tried in runTypes order, using the last occurrence of ", type ". The match
        // must begin after the prefix. Example: "Шаблон рассылки Отчет, Ежедневно 08:00:00" finds
        // ", Ежедневно " and yields "Отчет".
        const qsizetype at = description.lastIndexOf(QStringLiteral(", ") + type + u' ');
        if (at >= prefix.size())
            return description.mid(prefix.size(), at - prefix.size());
    }
    return {};
}

bool TForm1::GetTaskList()
{
    ensureTaskPage();
    // The list is rebuilt from scratch each time, which deletes every row item and its stored id.
    RzListView3->clear();
    std::unique_ptr<scheduler::TaskService> service = scheduler::createTaskService();
    service->connect();
    const std::vector<scheduler::TaskInfo> tasks = service->listTasks(TaskFolder);
    const QLocale locale = QLocale::system();
    const reports::RunHistory history(reports::historyFilePath());
    QSet<QString> templates;
    // Names of the known templates, so a task whose template no longer exists can be flagged.
    for (const QString& entry : std::as_const(SubscribesList))
        templates.insert(settings::entryName(entry));
    // Repaints are held back until all rows are added.
    RzListView3->setUpdatesEnabled(false);
    for (const scheduler::TaskInfo& task : tasks) {
        auto* item = new QTreeWidgetItem(RzListView3);
        item->setText(0, fromU8(task.name));
        // The scheduler's id is stored on the row so deletion targets the listed task itself, not
        // a lookup by its shown name.
        item->setData(0, Qt::UserRole, fromU8(task.id));
        // value() returns an empty icon if the list was never filled.
        item->setIcon(0, ImageList1.value(task.enabled ? 0 : 1));
        item->setText(1, fromU8(task.description));
        item->setText(2, shortDate(locale, task.lastRun));
        item->setText(3, shortDate(locale, task.nextRun));
        item->setText(4, stateText(task.state));
        item->setText(5, resultText(task.lastResult));
        // Automatic runs find their template by its exact name.
        const QString templateName = taskTemplate(fromU8(task.description));
        // Only the run this task started speaks for it; the template's runs from the shell or the window do not.
        const std::optional<reports::RunRecord> run =
            templateName.isEmpty() ? std::nullopt : history.runStartedAt(templateName, localDateTime(task.lastRun));
        std::optional<Outcome> outcome;
        // A missing template is reported before any history lookup. A task with no parsed template
        // and no matching run gets an empty outcome cell.
        if (!templateName.isEmpty() && !templates.contains(templateName))
            outcome = Outcome::NoTemplate;
        else if (run)
            outcome = outcomeOf(*run);
        if (outcome) {
            item->setText(6, outcomeText(*outcome));
            item->setIcon(6, OutcomeImages.value(static_cast<int>(*outcome)));
        }
        const QString tip = run ? reports::lastRunText(*run) : QString();
        // The last run's summary is the tooltip on every column of the row.
        for (int column = 0; column < RzListView3->columnCount(); ++column)
            item->setToolTip(column, tip);
    }
    RzListView3->setUpdatesEnabled(true);
    return true;
}

bool TForm1::DeleteTask(const QString& Name)
{
    std::unique_ptr<scheduler::TaskService> service = scheduler::createTaskService();
    service->connect();
    // The Name passed in is the scheduler id stored on the row, used under the program's task
    // folder.
    service->deleteTask(TaskFolder, u8(Name));
    GetTaskList();
    return true;
}

void TForm1::warnTasksOfTemplate(const QString& name)
{
    std::unique_ptr<scheduler::TaskService> service = scheduler::createTaskService();
    service->connect();
    // Only logs each task that still runs the removed template; the tasks themselves are left in
    // place.
    for (const scheduler::TaskInfo& task : service->listTasks(TaskFolder))
        if (taskTemplate(fromU8(task.description)) == name)
            addLogLine(QStringLiteral("Шаблон удален, но его запускает задание: ") + fromU8(task.name));
}

void TForm1::RzBitBtn19Click()
{
    ensureTaskPage();
    QTreeWidgetItem* focused = RzListView3->currentItem();
    // Both a selection and a current item are required before anything is deleted.
    if (RzListView3->selectedItems().isEmpty() || !focused) {
        ShowInfo(QStringLiteral("Выберите задачу для удаления"));
        return;
    }
    // The row's task as the scheduler listed it: a shown name need not lead back to it.
    const QString name = focused->text(0);
    DeleteTask(focused->data(0, Qt::UserRole).toString());
    addLogLine(QStringLiteral("Задание удалено: ") + name);
}

void TForm1::RzBitBtn8Click()
{
    ensureTaskPage();
    // Rebuilds the list so states, last runs and outcomes are read fresh from the scheduler and
    // the history.
    GetTaskList();
}
