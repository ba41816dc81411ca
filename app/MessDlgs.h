#pragma once

#include <functional>

#include <QDialog>
#include <QList>
#include <QString>

// The program's own modal boxes: ShowInfo, ShowError, ShowWarning and InputText, all built on TMessageForm.
enum class TModalResult { OK, Cancel };

class TMessageForm : public QDialog
{
    Q_OBJECT

public:
    // Borderless, centred, Sky colours, Tahoma bold 10 pt.
    explicit TMessageForm(QWidget* owner = nullptr);

    // Dialog units of the box's font.
    int dluX(int units) const;
    int dluY(int units) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

TModalResult ShowInfo(const QString& text);
TModalResult ShowError(const QString& text);
// Done, but not as the user will expect: the box says what is missing.
TModalResult ShowWarning(const QString& text);
// value := initial; true with the edited text in value only when OK was pressed.
bool InputText(const QString& caption, const QString& prompt, const QString& initial, QString& value,
               TModalResult* pressed = nullptr);

namespace MessDlgs {

enum class Kind { Info, Error, Input, Warning };

struct ShownBox
{
    Kind kind;
    QString caption; // InputText only
    QString text;    // message, or the prompt of InputText
};

// Tests script the next answers instead of a person: each box takes the first queued answer.
void setNextAnswer(TModalResult result, const QString& text = QString());
void clearNextAnswers();
// Every box asked for since the last call, in order.
QList<ShownBox> takeShown();

// Automatic mode has nobody at the screen: a box writes its text to the log and returns at once
// (OK for ShowInfo/ShowError, Cancel for InputText). An empty function restores modal boxes.
void setUnattended(std::function<void(const QString&)> logLine);

// The box's font (Tahoma bold 10 pt, with fallbacks where Tahoma is missing).
QFont boxFont();

} // namespace MessDlgs
