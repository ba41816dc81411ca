#pragma once

#include <QGroupBox>

#include "reports/TemplateLetter.h"
#include "templates/LetterSettings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TForm1;

namespace app {

// The template page's letter box: the template's own subject and text, the recipients mode, the
// placeholders and a preview of tonight's letter. Its controls are the current template's letter.
class LetterSettings : public QGroupBox
{
public:
    // Follows the form's entries, period choices and manual subject for the preview.
    explicit LetterSettings(TForm1& form);

    templates::StoredLetter value() const;
    void showValue(const templates::StoredLetter& letter);
    void setEditing(bool editing);
    // The letter as the run and the test letter take it.
    reports::OwnLetter ownLetter() const;
    // The letter of the shown template if it ran now.
    reports::LetterContent tonight() const;
    void updatePreview();

    QLineEdit* letterSubject = nullptr;
    QPlainTextEdit* letterText = nullptr;
    QComboBox* recipientsMode = nullptr;
    QLabel* placeholderList = nullptr;
    QLabel* letterPreview = nullptr;

private:
    TForm1& m_form;
};

} // namespace app
