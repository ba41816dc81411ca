/*
 * Supplies the window's small widgets and the helpers it calls instead of Qt directly. A
 * collapsible group keeps its header button's checked state and its body's visibility in step. A
 * clock label redraws every second, a proxy style sets the password character, a delegate draws
 * row lines, and a lazy page builds its content on first show. The folder dialog, file dialog and
 * tray check each keep function-local static state that lives for the whole program. Queued
 * scripted answers are used before any real dialog opens, requests are recorded until takeShown
 * empties them, and a replaceable probe can stand in for Qt's tray check.
 */
#include "app/Widgets.h"

#include <utility>

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QQueue>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {

QStringList listTexts(const QListWidget* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->item(i)->text());
    return texts;
}

// Clicking the header toggles it, and toggled calls setOpen, so a click and a call from code take
// the same path.
CollapsibleGroup::CollapsibleGroup(const QString& caption, bool open, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new QToolButton(this);
    m_header->setObjectName(QStringLiteral("header"));
    m_header->setText(caption);
    m_header->setCheckable(true);
    m_header->setAutoRaise(false);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setFixedHeight(24);
    m_header->setCursor(Qt::PointingHandCursor);
    // Colours and weight through palette and font, not a style sheet: a style sheet fixes a widget's
    // font when it is polished and the window's font would no longer reach the group.
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    QPalette headerPalette = m_header->palette();
    headerPalette.setColor(QPalette::Button, QColor(0x4a, 0x7e, 0xc2));
    headerPalette.setColor(QPalette::ButtonText, Qt::white);
    m_header->setPalette(headerPalette);
    auto* body = new QFrame(this);
    body->setObjectName(QStringLiteral("body"));
    body->setFrameShape(QFrame::StyledPanel);
    body->setAutoFillBackground(true);
    QPalette bodyPalette = body->palette();
    bodyPalette.setColor(QPalette::Window, QColor(0xee, 0xf4, 0xfb));
    body->setPalette(bodyPalette);
    m_body = body;
    layout->addWidget(m_header);
    layout->addWidget(m_body);
    // QAbstractButton emits toggled only when the checked state really changes, so setChecked
    // inside setOpen cannot loop back forever.
    connect(m_header, &QToolButton::toggled, this, &CollapsibleGroup::setOpen);
    // The body has not been hidden yet, so it still counts as visible here. With open false,
    // changed is true and openChanged(false) is emitted inside the constructor, before any
    // receiver could be connected.
    setOpen(open);
}

QString CollapsibleGroup::caption() const
{
    return m_header->text();
}

bool CollapsibleGroup::isOpen() const
{
    return m_header->isChecked();
}

void CollapsibleGroup::setOpen(bool open)
{
    // Read before the header and body change, so it compares the body's old visibility with the
    // requested state.
    const bool changed = m_body->isVisibleTo(this) != open;
    m_header->setChecked(open);
    m_header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_body->setVisible(open);
    if (changed)
        emit openChanged(open);
}

ClockLabel::ClockLabel(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    // Filled in at once, so the label does not stay blank for the first second.
    refresh();
    // The timer id is not kept, so the clock ticks for the label's whole lifetime.
    startTimer(1000);
}

void ClockLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    // Accepted, so the double click does not travel on to the parent widget.
    event->accept();
}

void ClockLabel::timerEvent(QTimerEvent*)
{
    refresh();
}

void ClockLabel::refresh()
{
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    // The regional long time without its time-zone part, which Windows' long time never shows.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Every 't', the time-zone field in Qt's format letters, is dropped, and trimmed() then
    // removes the space it leaves; "HH:mm:ss t" becomes "HH:mm:ss".
    timeFormat.remove(u't');
    setText(locale.toString(now.date(), QLocale::ShortFormat) + u' ' + locale.toString(now.time(), timeFormat.trimmed()));
}

int AsteriskPasswordStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                     QStyleHintReturn* returnData) const
{
    // Only this hint is overridden; every other hint goes through to the wrapped style.
    if (hint == QStyle::SH_LineEdit_PasswordCharacter)
        return u'*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void GridLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The normal item is painted first and the line is drawn over its bottom edge; save and
    // restore keep the pen change from reaching later painting.
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

// ---------------------------------------------------------------------------------------------

namespace FolderDialog {
namespace {
QQueue<QString>& answers()
{
    // Created on first use and shared by every call, so scripted answers outlive a single dialog.
    static QQueue<QString> queue;
    return queue;
}
QList<Shown>& shown()
{
    static QList<Shown> list;
    return list;
}
} // namespace

QString getExistingDirectory(QWidget* parent, const QString& title, const QString& startDir)
{
    // Recorded before the queue is checked, so a test sees each request, scripted or real.
    shown().append({title, startDir});
    // A queued answer is returned exactly as queued, with no separator conversion; an empty one
    // reads as Cancel.
    if (!answers().isEmpty())
        return answers().dequeue();

    QFileDialog dialog(parent, title, startDir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Hidden folders are offered too: a copy target may well be one.
    dialog.setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::Drives);
    // Rejecting the dialog, or accepting it with nothing selected, gives the empty result that
    // callers treat as Cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    // On Windows "C:/Reports" becomes "C:\Reports"; on other platforms the path is unchanged.
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

void setNextAnswer(const QString& directory)
{
    answers().enqueue(directory);
}

void clearNextAnswers()
{
    answers().clear();
}

QList<Shown> takeShown()
{
    QList<Shown> result;
    // The swap leaves the stored list empty, so the next call returns only later requests.
    result.swap(shown());
    return result;
}

} // namespace FolderDialog

// ---------------------------------------------------------------------------------------------

namespace FileDialog {
namespace {
QQueue<QString>& answers()
{
    static QQueue<QString> queue;
    return queue;
}
QList<Shown>& shown()
{
    static QList<Shown> list;
    return list;
}
} // namespace

QString getOpenFileName(QWidget* parent, const QString& title, const QString& startPath, const QString& filter)
{
    shown().append({title, startPath, filter});
    if (!answers().isEmpty())
        return answers().dequeue();
    // A cancelled dialog returns an empty string, and converting it keeps it empty.
    return QDir::toNativeSeparators(QFileDialog::getOpenFileName(parent, title, startPath, filter));
}

void setNextFileName(const QString& fileName)
{
    answers().enqueue(fileName);
}

void clearNextAnswers()
{
    answers().clear();
}

QList<Shown> takeShown()
{
    QList<Shown> result;
    result.swap(shown());
    return result;
}

} // namespace FileDialog

// ---------------------------------------------------------------------------------------------

namespace SystemTray {
namespace {
std::function<bool()>& probe()
{
    static std::function<bool()> fn;
    return fn;
}
} // namespace

bool isAvailable()
{
    // A probe that is set replaces Qt's check entirely; an empty one falls back to it.
    return probe() ? probe()() : QSystemTrayIcon::isSystemTrayAvailable();
}

void setAvailabilityProbe(std::function<bool()> fn)
{
    probe() = std::move(fn);
}

} // namespace SystemTray

LazyPage::LazyPage(std::function<void()> build, QWidget* parent)
    : QWidget(parent)
    , m_build(std::move(build))
{
}

void LazyPage::ensureBuilt()
{
    if (m_build)
        std::exchange(m_build, {})();
}

// Built while still hidden, so its content is shown with it, laid out, in the same step.
void LazyPage::setVisible(bool visible)
{
    // Only showing builds; hiding a page that was never shown leaves it unbuilt.
    if (visible)
        ensureBuilt();
    QWidget::setVisible(visible);
}

} // namespace app
