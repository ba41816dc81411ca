#pragma once

#include <functional>

#include <QLabel>
#include <QList>
#include <QProxyStyle>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

class QListWidget;
class QToolButton;

namespace app {

// The texts of a list box, top to bottom.
QStringList listTexts(const QListWidget* box);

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

signals:
    void openChanged(bool open);

private:
    QToolButton* m_header = nullptr;
    QWidget* m_body = nullptr;
};

// A page whose content is built just before it is first shown, so a window that never shows it (an
// automatic run's) never pays for it. No Q_OBJECT: it is a plain QWidget to everything else.
class LazyPage : public QWidget
{
public:
    explicit LazyPage(std::function<void()> build, QWidget* parent = nullptr);
    void ensureBuilt();
    void setVisible(bool visible) override;

private:
    std::function<void()> m_build;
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

// A password field that hides its characters behind "*", whatever the platform's style draws.
class AsteriskPasswordStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

// A thin line under every row, for lists shown with grid lines.
class GridLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The folder dialog, with scripted answers for tests in place of a person.
namespace FolderDialog {

struct Shown
{
    QString title;
    QString startDir;
};

// Asks for a folder; an empty result means the user cancelled.
QString getExistingDirectory(QWidget* parent, const QString& title, const QString& startDir);
// The next dialog returns this at once instead of opening; an empty text answers as Cancel.
void setNextAnswer(const QString& directory);
void clearNextAnswers();
// Every dialog asked for since the last call, in order.
QList<Shown> takeShown();

} // namespace FolderDialog

// The file dialog for one existing file, scripted the same way.
namespace FileDialog {

struct Shown
{
    QString title;
    QString startPath;
    QString filter;
};

// Asks for an existing file; an empty result means the user cancelled.
QString getOpenFileName(QWidget* parent, const QString& title, const QString& startPath, const QString& filter);
// The next dialog returns this at once instead of opening; an empty text answers as Cancel.
void setNextFileName(const QString& fileName);
void clearNextAnswers();
// Every dialog asked for since the last call, in order.
QList<Shown> takeShown();

} // namespace FileDialog

// Whether the desktop has a notification area. Tests replace the probe to cover both paths.
namespace SystemTray {

bool isAvailable();
// An empty function restores the platform's own answer.
void setAvailabilityProbe(std::function<bool()> probe);

} // namespace SystemTray

} // namespace app
