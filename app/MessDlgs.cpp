/*
 * Implements the program's modal boxes and the hooks that replace them. Every box first goes
 * through scripted(), which records it for takeShown. It then takes the first queued test answer,
 * or, in unattended mode, logs the text line by line and answers at once. Only when neither
 * applies is a TMessageForm built, laid out in dialog units of its font and run with exec. The
 * queue, the record and the log function are function-local statics shared by all boxes.
 */
#include "app/MessDlgs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

#include "app/OwnIcons.h"

namespace MessDlgs {
namespace {

struct Answer
{
    TModalResult result;
    QString text;
};

QList<Answer>& nextAnswers()
{
    // setNextAnswer fills this queue at the back, and scripted() empties it from the front, one
    // answer per box.
    static QList<Answer> answers;
    return answers;
}

QList<ShownBox>& shownBoxes()
{
    static QList<ShownBox> shown;
    return shown;
}

std::function<void(const QString&)>& unattendedLog()
{
    static std::function<void(const QString&)> log;
    return log;
}

} // namespace

void setNextAnswer(TModalResult result, const QString& text)
{
    nextAnswers().append({result, text});
}

void clearNextAnswers()
{
    nextAnswers().clear();
}

QList<ShownBox> takeShown()
{
    // Hands over the record and leaves it empty, so the next call returns only boxes shown after
    // this one.
    return std::exchange(shownBoxes(), {});
}

void setUnattended(std::function<void(const QString&)> logLine)
{
    unattendedLog() = std::move(logLine);
}

QFont boxFont()
{
    QFont font;
    // Families are tried in order, so where Tahoma is absent the box uses DejaVu Sans, then
    // Liberation Sans.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    font.setPointSize(10);
    font.setBold(true);
    return font;
}

} // namespace MessDlgs

namespace {

const QColor SkyFace(255, 255, 255);
const QColor SkyGradient(193, 224, 255);
const QColor SkyLight(77, 150, 240);
const QColor SkyDark(0, 89, 179);

// A CR alone or CR LF shows as a line break.
QString displayText(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    return t;
}

QPushButton* skyButton(QWidget* parent, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(caption);
    b->setStyleSheet(
        QStringLiteral("QPushButton { color: rgb(0,89,179); border: 1px solid rgb(77,150,240); border-radius: 3px;"
                       " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 white, stop:1 rgb(193,224,255)); }"
                       "QPushButton:pressed { background: rgb(193,224,255); }"
                       "QPushButton:default { border: 2px solid rgb(0,89,179); }"));
    return b;
}

void centre(QWidget* box)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres the box on the primary screen's available area using its current size, so
        // callers resize it first; with no screen, the box keeps its position.
        box->move(area.center() - QPoint(box->width() / 2, box->height() / 2));
    }
}

// Scripted answer, unattended log, or nullptr when a person has to answer.
const MessDlgs::Answer* scripted(MessDlgs::Kind kind, const QString& caption, const QString& text, MessDlgs::Answer& storage,
                                 bool& handled)
{
    // Kept for tests to read back; bounded so a long session does not grow it without end.
    constexpr qsizetype MaxRecorded = 200;
    // When the record is full, the oldest entry is dropped, so takeShown returns at most the
    // latest 200 boxes.
    if (MessDlgs::shownBoxes().size() >= MaxRecorded)
        MessDlgs::shownBoxes().removeFirst();
    MessDlgs::shownBoxes().append({kind, caption, text});
    handled = false;
    // A queued answer takes precedence over unattended mode, so tests can script boxes even while
    // a log function is set.
    if (!MessDlgs::nextAnswers().isEmpty()) {
        storage = MessDlgs::nextAnswers().takeFirst();
        handled = true;
        return &storage;
    }
    if (MessDlgs::unattendedLog()) {
        // Each line becomes one log call, with CR LF, CR or LF as the break, so "a\r\nb" logs "a"
        // and then "b".
        for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
            MessDlgs::unattendedLog()(line);
        // When unattended, an input box is cancelled and any other box is confirmed, both with
        // empty text.
        storage = {kind == MessDlgs::Kind::Input ? TModalResult::Cancel : TModalResult::OK, QString()};
        handled = true;
        return &storage;
    }
    return nullptr;
}

TModalResult showMessage(MessDlgs::Kind kind, const QString& text)
{
    MessDlgs::Answer answer;
    bool handled = false;
    scripted(kind, QString(), text, answer, handled);
    if (handled)
        return TModalResult::OK; // these boxes have only OK

    TMessageForm box;
    box.setWindowTitle(kind == MessDlgs::Kind::Error     ? QStringLiteral("Error")
                       : kind == MessDlgs::Kind::Warning ? QStringLiteral("Warning")
                                                         : QStringLiteral("Information"));
    const QFontMetrics fm(box.font());
    const int hMargin = box.dluX(8), vMargin = box.dluY(8);
    const int hSpacing = box.dluX(10), vSpacing = box.dluY(10);
    const int buttonW = box.dluX(50), buttonH = box.dluY(14);
    const int iconSize = 32;

    int maxTextWidth = 400;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        maxTextWidth = screen->geometry().width() / 2;
    const QString shown = displayText(text);
    const QRect textRect = fm.boundingRect(QRect(0, 0, maxTextWidth, 0), Qt::TextWordWrap, shown);
    // The text block is at least as tall as the 32 px icon, so a one-line message still clears the
    // icon before the button row.
    const int textBlockH = std::max(textRect.height(), iconSize);

    const int contentW = std::max(iconSize + hSpacing + textRect.width(), buttonW);
    box.resize(contentW + 2 * hMargin, textBlockH + vSpacing + buttonH + 2 * vMargin);

    auto* icon = new QLabel(&box);
    icon->setObjectName(QStringLiteral("Image"));
    const QIcon image = app::ownIcon(kind == MessDlgs::Kind::Error     ? u"dialog-error"
                                     : kind == MessDlgs::Kind::Warning ? u"dialog-warning"
                                                                       : u"dialog-information");
    icon->setPixmap(image.pixmap(iconSize, iconSize));
    icon->setGeometry(hMargin, vMargin, iconSize, iconSize);

    auto* message = new QLabel(shown, &box);
    message->setObjectName(QStringLiteral("Message"));
    message->setWordWrap(true);
    message->setAttribute(Qt::WA_TranslucentBackground);
    message->setStyleSheet(QStringLiteral("color: rgb(0,89,179);"));
    message->setGeometry(hMargin + iconSize + hSpacing, vMargin, textRect.width() + 1, textRect.height());

    QPushButton* ok = skyButton(&box, QStringLiteral("OK"));
    ok->setGeometry((box.width() - buttonW) / 2, vMargin + textBlockH + vSpacing, buttonW, buttonH);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);

    centre(&box);
    box.exec(); // Esc rejects, which is the same answer
    return TModalResult::OK;
}

} // namespace

TMessageForm::TMessageForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("ThePanel"));
    setFont(MessDlgs::boxFont());
    setModal(true);
}

int TMessageForm::dluX(int units) const
{
    const QFontMetrics fm(font());
    // The average width of the 52 Latin letters, truncated; a horizontal unit is a quarter of it,
    // so an advance of 364 gives 7, and dluX(50) = 50*7/4 = 87.
    const int avg = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
    return units * avg / 4;
}

int TMessageForm::dluY(int units) const
{
    // A vertical unit is an eighth of the font's line height: a height of 16 gives dluY(14) = 28.
    return units * QFontMetrics(font()).height() / 8;
}

void TMessageForm::paintEvent(QPaintEvent* event)
{
    // The gradient and border are painted over the base paint; the window is frameless, so this
    // one-pixel rectangle is its only edge.
    QDialog::paintEvent(event);
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, SkyFace);
    g.setColorAt(1, SkyGradient);
    p.fillRect(rect(), g);
    p.setPen(SkyLight);
    // The rectangle is shrunk by one pixel so the right and bottom lines fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TModalResult ShowInfo(const QString& text)
{
    return showMessage(MessDlgs::Kind::Info, text);
}

TModalResult ShowError(const QString& text)
{
    return showMessage(MessDlgs::Kind::Error, text);
}

TModalResult ShowWarning(const QString& text)
{
    return showMessage(MessDlgs::Kind::Warning, text);
}

bool InputText(const QString& caption, const QString& prompt, const QString& initial, QString& value, TModalResult* pressed)
{
    // value is set before anything else, so after Cancel the caller still holds initial.
    value = initial;
    MessDlgs::Answer answer;
    bool handled = false;
    scripted(MessDlgs::Kind::Input, caption, prompt, answer, handled);
    TModalResult result = TModalResult::Cancel;
    QString edited;
    if (handled) {
        result = answer.result;
        // Scripted text is cut to 255 characters, the same limit setMaxLength puts on the edit.
        edited = answer.text.left(255);
    } else {
        TMessageForm box;
        box.setWindowTitle(caption);
        box.resize(box.dluX(180), box.dluY(63));

        auto* label = new QLabel(prompt, &box);
        label->setObjectName(QStringLiteral("Prompt"));
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->move(box.dluX(8), box.dluY(8));
        label->adjustSize();

        auto* edit = new QLineEdit(initial, &box);
        edit->setObjectName(QStringLiteral("Edit"));
        edit->setMaxLength(255);
        edit->setGeometry(box.dluX(8), box.dluY(19), box.dluX(164), edit->sizeHint().height());
        edit->selectAll();

        QPushButton* ok = skyButton(&box, QStringLiteral("OK"));
        ok->setGeometry(box.dluX(38), box.dluY(41), box.dluX(50), box.dluY(14));
        ok->setDefault(true);
        QPushButton* cancel = skyButton(&box, QStringLiteral("Отмена"));
        cancel->setGeometry(box.dluX(92), box.dluY(41), box.dluX(50), box.dluY(14));
        QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
        QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);

        centre(&box);
        edit->setFocus();
        // Anything other than OK, Esc included, counts as Cancel.
        result = box.exec() == QDialog::Accepted ? TModalResult::OK : TModalResult::Cancel;
        edited = edit->text();
    }
    // pressed is optional, and it receives the button even when the function returns false.
    if (pressed)
        *pressed = result;
    if (result != TModalResult::OK)
        return false;
    value = edited;
    return true;
}
