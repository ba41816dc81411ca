#pragma once

#include <QLabel>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace app {

// One group of the settings bar: a header that opens and closes its body; groups are independent.
class CollapsibleGroup : public QWidget
{
    Q_OBJECT

public:
    CollapsibleGroup(const QString& caption, bool open, QWidget* parent = nullptr);
    QWidget* body() const { return m_body; }
    QString caption() const;
    bool isOpen() const;
    void setOpen(bool open);

private:
    QToolButton* m_header = nullptr;
    QWidget* m_body = nullptr;
};

// The status bar clock: shows the time and reports double clicks.
class ClockLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClockLabel(QWidget* parent = nullptr);

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void refresh();
};

} // namespace app
