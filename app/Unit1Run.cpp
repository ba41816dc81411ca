// Run glue: the connection and the mailing run.
#include "app/Unit1.h"

#include <QLineEdit>

// Not built yet: the connection to the servers. Gives false, so callers log their failure line.
bool TForm1::Connect()
{
    return false;
}

bool TForm1::Disconect()
{
    IsConnected = false;
    Edit4->clear();
    Edit5->clear();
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
