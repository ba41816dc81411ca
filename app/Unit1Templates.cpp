// Template page: the template store and the editor.
#include "app/Unit1.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "app/LetterSettings.h"
#include "app/MessDlgs.h"
#include "app/Widgets.h"
#include "reports/Causes.h"
#include "reports/ReportPeriod.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "templates/LetterSettings.h"
#include "templates/SortOrder.h"
#include "templates/TemplateName.h"
#include "templates/TemplateStore.h"

namespace {

// Each call builds a new IniFile from settingsFilePath(), so two calls in a row give two separate
// objects over the same path.
settings::IniFile settingsFile()
{
    return settings::IniFile(settings::settingsFilePath());
}

void fillList(QListWidget* box, const QStringList& items)
{
    // Replaces the whole list. Because widget sorting is switched off in connectTemplateHandlers,
    // the rows stay in the order templates::sorted returns.
    box->clear();
    box->addItems(templates::sorted(items));
}

// Adds text where the page's sort order puts it; the widget's own sorting is not that order.
void insertSorted(QListWidget* box, const QString& text)
{
    // The row index comes from templates::insertPosition over the texts the widget holds now, so
    // the list stays in the page's order without a re-sort.
    box->insertItem(static_cast<int>(templates::insertPosition(app::listTexts(box), text)), text);
}

void removeSelected(QListWidget* box, QListWidgetItem* item)
{
    // Deleting a QListWidgetItem also takes it out of its widget, so no takeItem call is needed
    // first.
    delete item;
    // Nothing stays selected, so a second press cannot remove a neighbour unseen.
    box->clearSelection();
    box->setCurrentItem(nullptr);
}

QStringList choiceCodes(const QComboBox* box)
{
    // Collects each entry's item data in index order, so position i in the result is combo index
    // i; choiceIndex results are applied back to the same combo.
    QStringList codes;
    for (int i = 0; i < box->count(); ++i)
        codes.append(box->itemData(i).toString());
    return codes;
}

std::optional<QString> chosenCode(const QComboBox* box)
{
    // With no entry chosen (index -1) the result is empty rather than an empty code, so saving can
    // tell "nothing chosen" apart from a real code.
    if (box->currentIndex() < 0)
        return std::nullopt;
    return box->currentData().toString();
}

QStringList childCaptions(const QTreeWidgetItem* group)
{
    // First-column captions of the direct children in their current order; insertPosition works on
    // this list.
    QStringList captions;
    for (int i = 0; i < group->childCount(); ++i)
        captions.append(group->child(i)->text(0));
    return captions;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Store

bool TForm1::LoadSubscribesData(const QString& Name)
{
    try {
        // Read completely before any control changes, so a failure leaves the shown template whole.
        const templates::StoredTemplate stored = templates::loadTemplate(settingsFile(), Name);
        const templates::StoredLetter letter = templates::loadLetter(settingsFile(), Name);
        // Both reads have succeeded by this point, so an exception can only come from the reads
        // above and never leaves the lists half filled.
        fillList(RzListBox1, stored.emails);
        fillList(RzListBox2, stored.reports);
        // choiceIndex turns the stored code into a position in that combo's code list, and the
        // result is set as the current index.
        RzComboBox1->setCurrentIndex(templates::choiceIndex(choiceCodes(RzComboBox1), stored.action));
        RzComboBox3->setCurrentIndex(templates::choiceIndex(choiceCodes(RzComboBox3), stored.monthPeriod));
        RzComboBox4->setCurrentIndex(templates::choiceIndex(choiceCodes(RzComboBox4), stored.eventPeriod));
        RzComboBox2->setCurrentIndex(templates::choiceIndex(choiceCodes(RzComboBox2), stored.format));
        // Recorded only after the controls hold this template. RzListView2Click reselects this
        // name when a later load is refused or fails.
        m_shownTemplate = Name;
        letterSettings->showValue(letter);
        return true;
    } catch (const std::exception& e) {
        // Only std::exception is caught here. The failure is logged and reported, and false tells
        // RzListView2Click to put the selection back on m_shownTemplate.
        addLogLine(QStringLiteral("Ошибка загрузки данных предустановок"));
        reportFailure(QStringLiteral("Ошибка загрузки данных предустановок"), reports::causeOf(e));
        return false;
    }
}

bool TForm1::SaveSubscribesData(const QString& Name)
{
    // One IniFile object serves both writes. Exceptions are not caught here, and true is the only
    // value returned.
    settings::IniFile file = settingsFile();
    templates::saveTemplate(file, Name, app::listTexts(RzListBox1), app::listTexts(RzListBox2),
                            {chosenCode(RzComboBox1), chosenCode(RzComboBox2), chosenCode(RzComboBox3), chosenCode(RzComboBox4)});
    templates::saveLetter(file, Name, letterSettings->value());
    return true;
}

bool TForm1::DeleteSubscribesData(const QString& Name, const QString& Metod)
{
    settings::IniFile file = settingsFile();
    // "Email" and "Reports" rewrite one list of the template from what the widget holds now. The
    // remove handlers call this after deleting the row, so the file receives the remaining
    // entries. Any other non-empty Metod writes nothing.
    if (Metod == u"Email") {
        templates::writeEmails(file, Name, app::listTexts(RzListBox1));
    } else if (Metod == u"Reports") {
        templates::writeReports(file, Name, app::listTexts(RzListBox2));
    } else if (Metod.isEmpty()) {
        // The file first: if it cannot be written, the template is still whole on screen and in the list.
        templates::deleteTemplate(file, Name);
        RzListBox1->clear();
        RzListBox2->clear();
        RzComboBox1->setCurrentIndex(-1);
        letterSettings->showValue({});
        subscribeRemoved(Name);
        // Forget the deleted name so selectTemplateSilently cannot look for it again after this
        // removal.
        if (templates::sameText(Name, m_shownTemplate))
            m_shownTemplate.clear();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Editor

void TForm1::connectTemplateHandlers()
{
    // Turns a member-function pointer into a slot that runs the handler inside guard.
    const auto wrap = [this](void (TForm1::*handler)()) {
        return [this, handler] { guard([this, handler] { (this->*handler)(); }); };
    };
    // Every change of selection loads, the keyboard's too, so the shown template is the selected one.
    connect(RzListView2, &QTreeWidget::itemSelectionChanged, this, wrap(&TForm1::RzListView2Click));
    connect(RzBitBtn2, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn2Click));
    connect(RzBitBtn3, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn3Click));
    connect(RzBitBtn15, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn15Click));
    connect(RzBitBtn16, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn16Click));
    connect(RzBitBtn4, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn4Click));
    connect(RzBitBtn5, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn5Click));
    connect(RzBitBtn6, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn6Click));
    connect(RzBitBtn7, &QPushButton::clicked, this, wrap(&TForm1::RzBitBtn7Click));
    // The page keeps its own order (Russian collation, case ignored); widget sorting would undo it.
    RzListView2->setSortingEnabled(false);
    RzListBox1->setSortingEnabled(false);
    RzListBox2->setSortingEnabled(false);
    // Each entry shows the period it would cover if the template ran now.
    const auto periods = [this] {
        guard([this] {
            updatePeriodTooltips();
            letterSettings->updatePreview();
        });
    };
    // The tooltips depend on the two period combos and the entry texts, so they are recomputed
    // when either combo changes or when rows are added to the reports list.
    connect(RzComboBox3, &QComboBox::currentIndexChanged, this, periods);
    connect(RzComboBox4, &QComboBox::currentIndexChanged, this, periods);
    connect(RzListBox2->model(), &QAbstractItemModel::rowsInserted, this, periods);
    // The page starts in view mode: the template list is usable and the editor is locked.
    setTemplateEditing(false);
}

void TForm1::updatePeriodTooltips()
{
    // Both codes and the time are taken once, so every entry's tooltip is computed for the same
    // moment.
    const QString monthCode = RzComboBox3->currentData().toString();
    const QString eventCode = RzComboBox4->currentData().toString();
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < RzListBox2->count(); ++i) {
        QListWidgetItem* entry = RzListBox2->item(i);
        const QString text = entry->text();
        // Entries are built as "report/preset" in RzBitBtn4Click. Only the text before the first
        // slash is passed on, e.g. "Sales/Weekly" gives "Sales"; text without a slash is passed
        // whole.
        const qsizetype slash = text.indexOf(u'/');
        const QString report = slash < 0 ? text : text.left(slash);
        entry->setToolTip(reports::periodPreview(report, monthCode, eventCode, now));
    }
}

void TForm1::setTemplateEditing(bool editing)
{
    using Widgets = std::initializer_list<QWidget*>;
    // The widgets fall into two groups switched in opposite directions. The template list and its
    // add, delete and edit buttons work only outside editing; the save button, report tree, both
    // lists, entry buttons and combos work only while editing.
    m_templateEditing = editing;
    for (QWidget* w : Widgets{RzListView2, RzBitBtn2, RzBitBtn3, RzBitBtn15})
        w->setEnabled(!editing);
    // Server work in progress keeps the run button off whatever the mode.
    RzBitBtn11->setEnabled(!editing && !isBusy());
    for (QWidget* w : Widgets{RzBitBtn16, RzListView1, RzListBox2, RzListBox1, RzBitBtn4, RzBitBtn5, RzBitBtn6, RzBitBtn7,
                              RzComboBox1, RzComboBox3, RzComboBox4, RzComboBox2})
        w->setEnabled(editing);
    letterSettings->setEditing(editing);
}

QTreeWidgetItem* TForm1::selectedTemplateItem() const
{
    // The result is null for the group row (it has no parent) and for a current item that is not
    // selected, so the callers only ever act on a real, selected template.
    QTreeWidgetItem* current = RzListView2->currentItem();
    if (!current || !current->parent() || !current->isSelected())
        return nullptr;
    return current;
}

QTreeWidgetItem* TForm1::templateGroup()
{
    // The single group is created lazily. Its flags leave out ItemIsSelectable, so it can never
    // become the selection; callers rely on it being top-level item 0.
    if (RzListView2->topLevelItemCount() == 0) {
        auto* group = new QTreeWidgetItem(RzListView2, {QStringLiteral("Шаблоны расылки")});
        group->setData(0, Qt::UserRole, 0);
        group->setFlags(Qt::ItemIsEnabled);
        group->setExpanded(true);
    }
    return RzListView2->topLevelItem(0);
}

void TForm1::sortTemplateList()
{
    for (int g = 0; g < RzListView2->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = RzListView2->topLevelItem(g);
        // takeChildren and addChildren can change the selection and fire itemSelectionChanged. The
        // flag makes RzListView2Click ignore that, and std::exchange keeps the outer value so
        // nested use restores it.
        const bool restoring = std::exchange(m_restoringTemplateSelection, true);
        QList<QTreeWidgetItem*> items = group->takeChildren();
        // stable_sort keeps templates that lessThan ranks equal in their existing order.
        std::stable_sort(items.begin(), items.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
            return templates::lessThan(a->text(0), b->text(0));
        });
        group->addChildren(items);
        m_restoringTemplateSelection = restoring;
    }
}

// Selects the template item of that name (none when empty or unknown) without loading anything.
void TForm1::selectTemplateSilently(const QString& name)
{
    // The flag is raised for the whole search and reselection, so moving the selection here never
    // triggers a load.
    const bool restoring = std::exchange(m_restoringTemplateSelection, true);
    QTreeWidgetItem* found = nullptr;
    if (!name.isEmpty()) {
        QTreeWidgetItem* group = templateGroup();
        for (int i = 0; i < group->childCount() && !found; ++i)
            if (templates::sameText(group->child(i)->text(0), name))
                found = group->child(i);
    }
    RzListView2->clearSelection();
    // When found is null, nothing is left current, so selectedTemplateItem returns null
    // afterwards.
    RzListView2->setCurrentItem(found);
    m_restoringTemplateSelection = restoring;
}

void TForm1::RzListView2Click()
{
    if (m_restoringTemplateSelection)
        return;
    QTreeWidgetItem* item = selectedTemplateItem();
    if (!item)
        return;
    // While a job runs, the click is refused and the selection goes back to the template whose
    // data the controls still show.
    if (JobRunning) {
        ShowInfo(QStringLiteral("Выполняется задание, попробуйте позже"));
        selectTemplateSilently(m_shownTemplate);
        return;
    }
    if (!LoadSubscribesData(item->text(0)))
        selectTemplateSilently(m_shownTemplate);
}

void TForm1::RzBitBtn2Click()
{
    QString name;
    InputText(QStringLiteral("Введие имя подписки"), QStringLiteral("Имя:"), QString(), name);
    name = name.trimmed();
    if (name.isEmpty())
        return;
    // The duplicate check against SubscribesList runs before nameProblem, so an existing name
    // always gets the duplicate message.
    if (templates::indexOfName(SubscribesList, name) >= 0) {
        ShowError(QStringLiteral("Ошибка. Подписка с таким именем уже существует"));
        return;
    }
    if (const QString problem = templates::nameProblem(name); !problem.isEmpty()) {
        ShowError(problem);
        return;
    }
    const QString id = templates::newTemplateId();
    subscribeAdded(name, id);
    QTreeWidgetItem* group = templateGroup();
    // Column 1 holds the generated id next to the caption. The new row is inserted unselected, so
    // nothing loads.
    auto* item = new QTreeWidgetItem(QStringList{name, id});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    group->insertChild(static_cast<int>(templates::insertPosition(childCaptions(group), name)), item);
}

void TForm1::RzBitBtn3Click()
{
    QTreeWidgetItem* item = selectedTemplateItem();
    if (!item)
        return;
    const QString name = item->text(0);
    // The file is written first. If that throws, the tree row below is never deleted.
    DeleteSubscribesData(name, QString());
    // Deleting the selected row changes the selection, and the flag keeps that change from loading
    // another template.
    const bool restoring = std::exchange(m_restoringTemplateSelection, true);
    delete item;
    m_restoringTemplateSelection = restoring;
    selectTemplateSilently(QString());
    warnTasksOfTemplate(name);
}

void TForm1::RzBitBtn15Click()
{
    if (!selectedTemplateItem()) {
        ShowError(QStringLiteral("Не выбран шаблон рассылки"));
        return;
    }
    // Editing is only entered with a real template selected, and setTemplateEditing then locks the
    // template list so the selection stays put.
    setTemplateEditing(true);
}

void TForm1::RzBitBtn16Click()
{
    // Saving happens only with a selected template, but editing mode is left either way.
    if (QTreeWidgetItem* item = selectedTemplateItem())
        SaveSubscribesData(item->text(0));
    setTemplateEditing(false);
}

void TForm1::RzBitBtn4Click()
{
    if (!selectedTemplateItem()) {
        ShowError(QStringLiteral("Выберите шаблон рассылки для редактирования"));
        return;
    }
    // This copy is kept in step with the widget, so each insertPosition call also sees the entries
    // added earlier in this loop.
    QStringList entries = app::listTexts(RzListBox2);
    for (int g = 0; g < RzListView1->topLevelItemCount(); ++g) {
        QTreeWidgetItem* report = RzListView1->topLevelItem(g);
        for (int i = 0; i < report->childCount(); ++i) {
            const QTreeWidgetItem* preset = report->child(i);
            if (preset->checkState(0) != Qt::Checked)
                continue;
            // Two checked presets "x" and "y" under report "A" become the entries "A/x" and "A/y".
            // Unlike removal, adding writes nothing to the file until the save button.
            const QString entry = report->text(0) + u'/' + preset->text(0);
            if (templates::containsText(entries, entry))
                continue;
            const qsizetype at = templates::insertPosition(entries, entry);
            entries.insert(at, entry);
            RzListBox2->insertItem(static_cast<int>(at), entry);
        }
    }
    // Only items that already carry a check state are unchecked, so items without a checkbox do
    // not gain one.
    for (QTreeWidgetItemIterator it(RzListView1); *it; ++it)
        if ((*it)->data(0, Qt::CheckStateRole).isValid())
            (*it)->setCheckState(0, Qt::Unchecked);
}

void TForm1::RzBitBtn5Click()
{
    QListWidgetItem* entry = RzListBox2->currentItem();
    // Acts only on a row that is both current and selected; removeSelected then clears both, so a
    // repeated press does nothing.
    if (!entry || !entry->isSelected())
        return;
    removeSelected(RzListBox2, entry);
    if (QTreeWidgetItem* item = selectedTemplateItem())
        DeleteSubscribesData(item->text(0), QStringLiteral("Reports"));
}

void TForm1::RzBitBtn6Click()
{
    if (!selectedTemplateItem()) {
        ShowError(QStringLiteral("Выберите шаблон рассылки для редактирования"));
        return;
    }
    QString address;
    InputText(QStringLiteral("Введие Email адрес"), QStringLiteral("Email:"), QString(), address);
    address = address.trimmed();
    if (address.isEmpty())
        return;
    // An address already listed (as templates::containsText judges it) is refused. A new address
    // is only shown in the list and is stored by the save button.
    if (templates::containsText(app::listTexts(RzListBox1), address)) {
        ShowError(QStringLiteral("Ошибка. Такой Email уже существует"));
        return;
    }
    insertSorted(RzListBox1, address);
}

void TForm1::RzBitBtn7Click()
{
    QListWidgetItem* address = RzListBox1->currentItem();
    if (!address || !address->isSelected())
        return;
    removeSelected(RzListBox1, address);
    // The remaining addresses are written to the file at once, as with report entries in
    // RzBitBtn5Click.
    if (QTreeWidgetItem* item = selectedTemplateItem())
        DeleteSubscribesData(item->text(0), QStringLiteral("Email"));
}
