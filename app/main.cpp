#include <QStringList>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/Unit1.h"

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    TelvarixApplication::preparePlatform(app::isAutomaticMode(app::splitCommandLine(arguments)));

    TelvarixApplication application(argc, argv);
    TForm1 form(arguments);
    form.FormCreate();
    form.show();
    const int status = application.exec();
    return status != 0 ? status : form.exitCode();
}
