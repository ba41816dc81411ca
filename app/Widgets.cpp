#include "app/Widgets.h"

#include <QDateTime>
#include <QLocale>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {

CollapsibleGroup::CollapsibleGroup(const QString& caption, bool open, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new QToolButton(this);
    m_header->setText(caption);
    m_header->setCheckable(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setStyleSheet(QStringLiteral("QToolButton { font-weight: bold; text-align: left; padding: 3px; }"));
    m_body = new QWidget(this);
    layout->addWidget(m_header);
    layout->addWidget(m_body);
    connect(m_header, &QToolButton::toggled, this, &CollapsibleGroup::setOpen);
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
    m_header->setChecked(open);
    m_header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_body->setVisible(open);
}

ClockLabel::ClockLabel(QWidget* parent)
    : QLabel(parent)
{
    refresh();
    startTimer(1000);
}

void ClockLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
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
    setText(locale.toString(now.date(), QLocale::ShortFormat) + u' ' + locale.toString(now.time(), QLocale::ShortFormat));
}

} // namespace app
