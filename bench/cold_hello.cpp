// The peer of the cold start: a Qt hello-world main window of the program's size, nothing else.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Hello")));
    window.resize(1310, 629);
    window.show();
    return application.exec();
}
