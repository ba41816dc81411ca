// Settings side: the general settings between the window's fields and the settings file.
#include "app/Unit1.h"

#include <QCheckBox>
#include <QKeySequence>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QSpinBox>

#include "settings/NameValueList.h"
#include "settings/ProgramFolder.h"
#include "settings/Scramble.h"
#include "settings/SettingsStore.h"

namespace {

// The stored value is a Windows shortcut (virtual key in the low byte, 0x2000 Shift, 0x4000 Ctrl,
// 0x8000 Alt); the hidden control shows what it can of it. Only the number is written back.
QKeySequence shortcutToKeySequence(quint16 value)
{
    const int vk = value & 0xFF;
    int key = 0;
    if (vk >= 0x70 && vk <= 0x87)
        key = Qt::Key_F1 + (vk - 0x70);
    else if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        key = vk; // Qt's codes of digits and letters are the virtual keys
    if (key == 0)
        return {};
    Qt::KeyboardModifiers mods;
    if (value & 0x2000)
        mods |= Qt::ShiftModifier;
    if (value & 0x4000)
        mods |= Qt::ControlModifier;
    if (value & 0x8000)
        mods |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(key)));
}

} // namespace

void TForm1::loadset()
{
    m_settingsStore = std::make_shared<settings::SettingsStore>(settings::settingsFilePath());
    showSettings(m_settingsStore->load());
}

void TForm1::showSettings(const settings::SettingsData& d)
{
    Edit1->setText(d.serverUrl);
    Edit2->setText(d.login);
    AdvEdit2->setText(d.pass);
    Edit3->setText(d.loginUser);
    AdvEdit3->setText(d.passUser);
    ReportingServerUrl = d.rsServerUrl;
    Edit6->setText(d.smtpServerUrl);
    Edit7->setText(d.smtpLogin);
    AdvEdit1->setText(d.smtpPass);
    RzNumericEdit1->setValue(d.smtpPort);
    // Setting a check box runs its click behaviour when its state changes (the window connects the
    // handlers to the toggled signal): NoAuth empties the SMTP password filled just before.
    RzCheckBox8->setChecked(d.noAuth);
    RzCheckBox9->setChecked(d.ssl);
    RzCheckBox10->setChecked(d.timeInName);
    m_interactiveMode = d.interactiveMode;
    if (RzCheckBox11)
        RzCheckBox11->setChecked(d.interactiveMode);
    RzCheckBox13->setChecked(d.hideOnStart);
    DestinationDir = d.reportDirDest;
    RzCheckBox12->setChecked(d.letterSubjectBool);
    Edit8->setText(d.letterSubject);
    HotKeyValue = d.hotKey;
    HotKey1->setKeySequence(shortcutToKeySequence(HotKeyValue));
    ServiceNamespace = d.serviceNamespace;
    CACertEdit->setText(d.caCertFile);
    CACertFile = d.caCertFile;
    SubscribesList = d.subscribes;
}

// Writes only what this process changed, so a second instance's changes survive (see SettingsStore).
// Throws settings::WriteError when the file cannot be written.
void TForm1::saveset()
{
    if (!m_settingsStore) // never loaded: every value counts as changed
        m_settingsStore = std::make_shared<settings::SettingsStore>(settings::settingsFilePath());
    m_settingsStore->save(currentSettings());
}

settings::SettingsData TForm1::currentSettings() const
{
    settings::SettingsData d = m_settingsStore ? m_settingsStore->loaded() : settings::SettingsData{};
    d.serverUrl = Edit1->text();
    d.login = Edit2->text();
    d.pass = AdvEdit2->text();
    d.loginUser = Edit3->text();
    d.passUser = AdvEdit3->text();
    d.rsServerUrl = ReportingServerUrl;
    d.smtpServerUrl = Edit6->text();
    d.smtpLogin = Edit7->text();
    d.smtpPass = AdvEdit1->text();
    d.smtpPort = RzNumericEdit1->value();
    d.reportDirDest = DestinationDir;
    d.noAuth = RzCheckBox8->isChecked();
    d.ssl = RzCheckBox9->isChecked();
    d.timeInName = RzCheckBox10->isChecked();
    d.interactiveMode = RzCheckBox11 ? RzCheckBox11->isChecked() : m_interactiveMode;
    d.letterSubjectBool = RzCheckBox12->isChecked();
    d.hideOnStart = RzCheckBox13->isChecked();
    d.letterSubject = Edit8->text();
    d.hotKey = HotKeyValue;
    d.serviceNamespace = ServiceNamespace;
    d.caCertFile = CACertFile;
    d.subscribes = SubscribesList;
    return d;
}

QString TForm1::encode(const QString& st) const
{
    return settings::encode(st);
}

QString TForm1::Decode(const QString& st) const
{
    return settings::Decode(st);
}

void TForm1::subscribeAdded(const QString& name, const QString& id)
{
    const QString entry = name + u'=' + id;
    const qsizetype i = settings::indexOfName(SubscribesList, name);
    if (i < 0)
        SubscribesList.append(entry);
    else
        SubscribesList[i] = entry;
}

void TForm1::subscribeRemoved(const QString& name)
{
    for (qsizetype i = settings::indexOfName(SubscribesList, name); i >= 0; i = settings::indexOfName(SubscribesList, name))
        SubscribesList.removeAt(i);
}
