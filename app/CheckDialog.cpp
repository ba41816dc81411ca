/*
 * Shows pre-flight check results in a dialog as they arrive: start() resets its state and shows
 * it, the check runner adds rows through addResult() and lets events run between checks, and
 * finish() writes the summary. A check is cancelled by closing the dialog, which goes through
 * done(), or by the main window's closing callback, and cancelRequested() reads both. A flag set
 * by a scroll action, key press or mouse press keeps the table from jumping back to its first row
 * once the user has moved it.
 */
#include "app/CheckDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/OwnIcons.h"

namespace app {

CheckDialog::CheckDialog(QWidget* parent, std::function<bool()> windowClosing)
    : QDialog(parent)
    , m_windowClosing(std::move(windowClosing))
{
    setObjectName(QStringLiteral("checkDialog"));
    setWindowTitle(QStringLiteral("Проверка"));
    resize(900, 480);
    auto* layout = new QVBoxLayout(this);
    table = new QTableWidget(0, 4, this);
    table->setObjectName(QStringLiteral("checkTable"));
    table->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Проверка"), QStringLiteral("Результат"), QStringLiteral("Совет")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(true);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    table->setColumnWidth(1, 240);
    // The settings and servers come first and later lines depend on them, so the table shows its
    // first line while lines come in; a reader who moved it keeps their place.
    connect(table->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { m_userScrolled = true; });
    // Filtering both the table and its viewport catches keys sent to the table as well as clicks
    // that land on its cells.
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    layout->addWidget(table, 1);
    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("checkSummary"));
    layout->addWidget(summary);
    auto* buttons = new QHBoxLayout;
    copyButton = new QPushButton(QStringLiteral("Копировать"), this);
    copyButton->setObjectName(QStringLiteral("checkCopyButton"));
    closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    closeButton->setObjectName(QStringLiteral("checkCloseButton"));
    buttons->addStretch(1);
    buttons->addWidget(copyButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    connect(copyButton, &QPushButton::clicked, this, [this] { copyTable(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Lets one dialog serve several checks: the previous run's results, cancel flag and scroll flag
// would otherwise carry over into the new one.
void CheckDialog::start(const QString& title)
{
    m_results.clear();
    m_cancelled = false;
    m_userScrolled = false;
    table->setRowCount(0);
    summary->setText(QStringLiteral("Проверка…"));
    setWindowTitle(title);
    show();
    raise();
}

void CheckDialog::finish(const QString& text)
{
    // A check cut short by closing the dialog gets the prefix, so its summary reads as
    // interrupted.
    summary->setText(m_cancelled ? QStringLiteral("Проверка прервана. ") + text : text);
    if (!m_userScrolled)
        table->scrollToTop();
}

void CheckDialog::addResult(const check::CheckResult& result)
{
    m_results << result;
    const int row = table->rowCount();
    table->insertRow(row);
    // Any state other than Warning and Error shows the ok icon.
    QStringView icon = u"dialog-ok";
    if (result.state == check::State::Warning)
        icon = u"dialog-warning";
    else if (result.state == check::State::Error)
        icon = u"dialog-error";
    auto* state = new QTableWidgetItem(app::ownIcon(icon), QString());
    state->setToolTip(check::stateText(result.state));
    // The state text goes into the item's user data as well as its tooltip, since the icon cell
    // itself carries no text.
    state->setData(Qt::UserRole, check::stateText(result.state));
    table->setItem(row, 0, state);
    table->setItem(row, 1, new QTableWidgetItem(result.what));
    table->setItem(row, 2, new QTableWidgetItem(result.finding));
    table->setItem(row, 3, new QTableWidgetItem(result.advice));
    // Columns 1 to 3 repeat their text as tooltip, so a wrapped or cut cell can still be read
    // whole.
    for (int c = 1; c < 4; ++c)
        table->item(row, c)->setToolTip(table->item(row, c)->text());
    if (!m_userScrolled)
        table->scrollToTop();
}

void CheckDialog::letEventsRun()
{
    // At most 50 ms of pending events per call, so the dialog repaints and takes a click on Close
    // between checks without holding up the check for long.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool CheckDialog::cancelRequested()
{
    // The callback is tested before it is called, since the dialog may be given an empty function.
    return m_cancelled || (m_windowClosing && m_windowClosing());
}

QString CheckDialog::tableText() const
{
    QStringList lines;
    for (const check::CheckResult& r : m_results)
        lines << check::resultLine(r);
    // The summary is added only when set; start() sets it to a progress text, so a copy taken
    // during a running check ends with that text.
    if (!summary->text().isEmpty())
        lines << summary->text();
    return lines.join(u'\n') + u'\n';
}

void CheckDialog::copyTable()
{
    QApplication::clipboard()->setText(tableText());
}

bool CheckDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A key or a click moves the current row and the view follows it: the user has taken the view over.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)
        m_userScrolled = true;
    return QDialog::eventFilter(watched, event);
}

void CheckDialog::done(int result)
{
    // The Close button, Escape and closing the window all reach done(), so setting the flag here
    // is what cancels a running check.
    m_cancelled = true;
    QDialog::done(result);
}

} // namespace app
