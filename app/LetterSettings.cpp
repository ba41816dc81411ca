/*
 * Builds the template page's letter box and keeps its preview current. The constructor lays out
 * the subject, text, recipients-mode and placeholder controls and connects each edit to
 * updatePreview. value and showValue convert between the controls and a stored letter, with the
 * combo index standing for blind copies. tonight asks reports::plannedLetter for the letter the
 * shown template would send now, using the form's entries and period choices, then runs the
 * subject through the form's SMTP settings. updatePreview prints that result and flags unknown
 * placeholders.
 */
#include "app/LetterSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/Unit1.h"
#include "app/Widgets.h"

namespace app {
namespace {

// The subject, the text and the placeholder list share this tooltip: a heading, one "name —
// meaning" line per placeholder, and a note for templates whose reports differ in period.
QString placeholderTooltip()
{
    QStringList lines{QStringLiteral("Подстановки в теме и тексте письма (регистр букв не важен):")};
    for (const reports::Placeholder& p : reports::placeholders())
        lines << p.name + QStringLiteral(" — ") + p.meaning;
    lines << QStringLiteral("Если у отчетов шаблона разные периоды, {период}, {начало} и {конец} берутся из первого "
                            "отчета, а {отчеты} называет каждый отчет с его периодом.");
    return lines.join(u'\n');
}

} // namespace

LetterSettings::LetterSettings(TForm1& form)
    : QGroupBox(QStringLiteral("Письмо"))
    , m_form(form)
{
    setObjectName(QStringLiteral("letterSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setSpacing(2);

    letterSubject = new QLineEdit;
    letterSubject->setObjectName(QStringLiteral("letterSubject"));
    letterSubject->setPlaceholderText(QStringLiteral("Тема письма (пусто — общая)"));
    letterSubject->setToolTip(
        QStringLiteral("Своя тема писем шаблона, например «Табель {период}». Если она задана, она важнее общей "
                       "темы из настроек SMTP («Своя тема письма»). Пусто: тема как прежде — общая тема, если она "
                       "включена, иначе «Автоматическая отправка отчетов Telvarix. » и последний отчет шаблона.\n\n") +
        placeholderTooltip());
    layout->addWidget(new QLabel(QStringLiteral("Тема")));
    layout->addWidget(letterSubject);

    letterText = new QPlainTextEdit;
    letterText->setObjectName(QStringLiteral("letterText"));
    letterText->setToolTip(QStringLiteral("Текст письма: идет перед вложениями; если часть отчетов не удалась, "
                                          "после него идет список того, чего не хватает.\n\n") +
                           placeholderTooltip());
    layout->addWidget(new QLabel(QStringLiteral("Текст")));
    layout->addWidget(letterText, 1);

    placeholderList = new QLabel;
    placeholderList->setObjectName(QStringLiteral("placeholderList"));
    QStringList names;
    for (const reports::Placeholder& p : reports::placeholders())
        names << p.name;
    placeholderList->setText(names.join(u' '));
    placeholderList->setWordWrap(true);
    placeholderList->setTextInteractionFlags(Qt::TextSelectableByMouse);
    placeholderList->setToolTip(placeholderTooltip());
    layout->addWidget(placeholderList);

    recipientsMode = new QComboBox;
    recipientsMode->setObjectName(QStringLiteral("recipientsMode"));
    // Item order carries meaning: value() and showValue() treat index 1 as blind copies and index
    // 0 as everyone in To, so inserting or reordering items changes what is stored.
    recipientsMode->addItem(QStringLiteral("все в поле «Кому»"), templates::AllInToCode.toString());
    recipientsMode->addItem(QStringLiteral("скрытые копии"), templates::BlindCopiesCode.toString());
    recipientsMode->setToolTip(
        QStringLiteral("все в поле «Кому»: каждый получатель видит адреса остальных.\nскрытые копии: одно письмо, "
                       "адреса получателей только в конверте SMTP; в заголовках «To: undisclosed-recipients:;», так "
                       "что ни один получатель не видит других."));
    layout->addWidget(new QLabel(QStringLiteral("Получатели")));
    layout->addWidget(recipientsMode);

    letterPreview = new QLabel;
    letterPreview->setObjectName(QStringLiteral("letterPreview"));
    letterPreview->setWordWrap(true);
    letterPreview->setTextFormat(Qt::PlainText);
    letterPreview->setToolTip(QStringLiteral("Так будет выглядеть письмо шаблона, если он выполнится сейчас."));
    layout->addWidget(letterPreview);

    // Only these three controls trigger a refresh; changes elsewhere on the form reach the preview
    // only when something else calls updatePreview.
    const auto refresh = [this] { updatePreview(); };
    connect(letterSubject, &QLineEdit::textChanged, this, refresh);
    connect(letterText, &QPlainTextEdit::textChanged, this, refresh);
    connect(recipientsMode, &QComboBox::currentIndexChanged, this, refresh);
    // The controls start disabled until setEditing(true) is called.
    setEditing(false);
}

templates::StoredLetter LetterSettings::value() const
{
    // Blind copies come from the combo index, not its item data, so index 1 means blind copies
    // whatever the item holds.
    return {letterSubject->text(), letterText->toPlainText(), recipientsMode->currentIndex() == 1};
}

void LetterSettings::showValue(const templates::StoredLetter& letter)
{
    letterSubject->setText(letter.subject);
    letterText->setPlainText(letter.text);
    recipientsMode->setCurrentIndex(letter.blindCopies ? 1 : 0);
    // The preview is refreshed here as well, because setting a line edit or combo to the value it
    // already has emits no change signal.
    updatePreview();
}

void LetterSettings::setEditing(bool editing)
{
    for (QWidget* w :
         {static_cast<QWidget*>(letterSubject), static_cast<QWidget*>(letterText), static_cast<QWidget*>(recipientsMode)})
        w->setEnabled(editing);
}

reports::OwnLetter LetterSettings::ownLetter() const
{
    const templates::StoredLetter v = value();
    return {v.subject, v.text, v.blindCopies};
}

reports::LetterContent LetterSettings::tonight() const
{
    reports::LetterContent letter = reports::plannedLetter(
        m_form.shownTemplate(), app::listTexts(m_form.RzListBox2), m_form.RzComboBox3->currentData().toString(),
        m_form.RzComboBox4->currentData().toString(), ownLetter(), QDateTime::currentDateTime());
    // The planned subject then goes through mail::subjectAsSent with the SMTP settings and the
    // letter's form, so the preview shows the subject as it is sent rather than the raw template.
    letter.subject = mail::subjectAsSent(m_form.smtpSettings(), letter.form, letter.subject);
    return letter;
}

void LetterSettings::updatePreview()
{
    const reports::LetterContent letter = tonight();
    QString text = QStringLiteral("Тема: ") + letter.subject;
    if (!letter.text.isEmpty())
        text += QStringLiteral("\n") + QString(letter.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!letter.unknown.isEmpty())
        text = QStringLiteral("Ошибка: неизвестная подстановка ") + letter.unknown.join(QStringLiteral(", ")) +
               QStringLiteral(" — в письмо она не попадет.\n") + text;
    letterPreview->setText(text);
    letterPreview->setStyleSheet(letter.unknown.isEmpty() ? QString() : QStringLiteral("color: #b00020;"));
}

} // namespace app
