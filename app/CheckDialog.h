#pragma once

#include <functional>

#include <QDialog>
#include <QList>

#include "check/PreflightCheck.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace app {

// The results of a pre-flight check as they come: a table of state icon, check, finding and advice,
// which can be copied as text. Closing it cancels a check that is still running.
class CheckDialog : public QDialog, public check::CheckView
{
public:
    // windowClosing: true once the main window is closing, which cancels the check too.
    CheckDialog(QWidget* parent, std::function<bool()> windowClosing);

    // Empties the table and shows the dialog for a new check.
    void start(const QString& title);
    // The summary line under the table once the check is over.
    void finish(const QString& summary);

    void addResult(const check::CheckResult& result) override;
    void letEventsRun() override;
    bool cancelRequested() override;

    const QList<check::CheckResult>& results() const { return m_results; }
    // One line per row, as the command line prints them, and the summary.
    QString tableText() const;
    void copyTable();

    void done(int result) override;

    QTableWidget* table = nullptr;
    QLabel* summary = nullptr;
    QPushButton* copyButton = nullptr;
    QPushButton* closeButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> m_windowClosing;
    QList<check::CheckResult> m_results;
    bool m_cancelled = false;
    bool m_userScrolled = false; // the table stays at its first line until the user moves it
};

} // namespace app
