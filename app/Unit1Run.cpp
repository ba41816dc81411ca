// Run glue: the connection and the mailing run.
#include "app/Unit1.h"

#include <QCoreApplication>
#include <QLineEdit>

#include "app/MessDlgs.h"
#include "reports/Connection.h"

namespace {

// What Connect shows: the version fields, its boxes, and the window's events between the calls.
class FormConnectView : public reports::ConnectView
{
public:
    explicit FormConnectView(TForm1& form)
        : m_form(form)
    {
    }
    void setDbVersionText(const QString& text) override { m_form.Edit4->setText(text); }
    void setReportsVersionText(const QString& text) override { m_form.Edit5->setText(text); }
    void showInfo(const QString& text) override { ShowInfo(text); }
    void letEventsRun() override { QCoreApplication::processEvents(); }

private:
    TForm1& m_form;
};

} // namespace

void TForm1::ConnectionDeleter::operator()(reports::Connection* c) const
{
    delete c;
}

reports::Connection& TForm1::connection()
{
    if (!m_connection)
        m_connection.reset(new reports::Connection);
    return *m_connection;
}

bool TForm1::Connect()
{
    reports::Connection& link = connection();
    // The settings' reporting-server data stay until an answer replaces them.
    link.ReportingServerUrl = ReportingServerUrl;
    link.ReportingServerLogin = ReportingServerLogin;
    link.ReportingServerPassword = ReportingServerPassword;
    FormConnectView view(*this);
    const bool connected = link.Connect({Edit1->text(), Edit2->text(), AdvEdit2->text(), ServiceNamespace, CACertFile}, view);
    ReportingServerUrl = link.ReportingServerUrl;
    ReportingServerLogin = link.ReportingServerLogin;
    ReportingServerPassword = link.ReportingServerPassword;
    return connected;
}

bool TForm1::Disconect()
{
    IsConnected = false;
    Edit4->clear();
    Edit5->clear();
    if (m_connection)
        m_connection->Disconect();
    return true;
}

// Not built yet: the report catalogue.
bool TForm1::LoadReportsTree()
{
    return false;
}

// Not built yet: the mailing run.
bool TForm1::SubscribeExec(const QString&)
{
    return false;
}
