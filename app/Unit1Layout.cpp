// Layout of the main window: every control the program names, by its given name.
#include "app/Unit1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/Widgets.h"

namespace {
template <typename T, typename... Args> T* make(const char* name, QWidget* parent, Args&&... args)
{
    T* w = new T(std::forward<Args>(args)..., parent);
    w->setObjectName(QString::fromLatin1(name));
    if (parent && parent->layout())
        parent->layout()->addWidget(w);
    return w;
}
} // namespace

void TForm1::buildLayout()
{
    setWindowTitle(QStringLiteral("TelvarixReportSend ver. 14.5 (для версий Telvarix Soft не ниже 3.x)"));
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* main = new QHBoxLayout(central);

    RzGroupBar1 = new QWidget(central);
    RzGroupBar1->setObjectName(QStringLiteral("RzGroupBar1"));
    new QVBoxLayout(RzGroupBar1);
    main->addWidget(RzGroupBar1);
    RzGroup1 = make<app::CollapsibleGroup>("RzGroup1", RzGroupBar1, QStringLiteral("Параметры подключения"), true);
    RzGroup2 = make<app::CollapsibleGroup>("RzGroup2", RzGroupBar1, QStringLiteral("Парметры отправки почты по SMTP "), true);
    RzGroup3 = make<app::CollapsibleGroup>("RzGroup3", RzGroupBar1, QStringLiteral("Дополнительные настройки"), false);
    for (auto* g : {RzGroup1, RzGroup2, RzGroup3})
        new QVBoxLayout(g->body());

    QWidget* g1 = RzGroup1->body();
    Edit1 = make<QLineEdit>("Edit1", g1);
    Edit2 = make<QLineEdit>("Edit2", g1);
    AdvEdit2 = make<QLineEdit>("AdvEdit2", g1);
    RzBitBtn1 = make<QPushButton>("RzBitBtn1", g1, QStringLiteral("Подключиться"));
    Edit4 = make<QLineEdit>("Edit4", g1);
    Edit5 = make<QLineEdit>("Edit5", g1);
    RzBitBtn14 = make<QPushButton>("RzBitBtn14", g1);

    QWidget* g2 = RzGroup2->body();
    Edit6 = make<QLineEdit>("Edit6", g2);
    RzNumericEdit1 = make<QSpinBox>("RzNumericEdit1", g2);
    Edit7 = make<QLineEdit>("Edit7", g2);
    AdvEdit1 = make<QLineEdit>("AdvEdit1", g2);
    RzCheckBox12 = make<QCheckBox>("RzCheckBox12", g2, QStringLiteral("Задать тему письма вручную"));
    Edit8 = make<QLineEdit>("Edit8", g2);
    RzCheckBox8 = make<QCheckBox>("RzCheckBox8", g2, QStringLiteral("Без авторизации"));
    RzCheckBox9 = make<QCheckBox>("RzCheckBox9", g2, QStringLiteral("Использовтаь SSL"));
    RzBitBtn9 = make<QPushButton>("RzBitBtn9", g2, QStringLiteral("Отправить тест"));
    RzBitBtn13 = make<QPushButton>("RzBitBtn13", g2);

    QWidget* g3 = RzGroup3->body();
    RzBitBtn10 = make<QPushButton>("RzBitBtn10", g3);
    RzCheckBox10 = make<QCheckBox>("RzCheckBox10", g3, QStringLiteral("Не добавлять время в название файлов отчетов"));
    Edit3 = make<QLineEdit>("Edit3", g3);
    AdvEdit3 = make<QLineEdit>("AdvEdit3", g3);
    RzCheckBox13 = make<QCheckBox>("RzCheckBox13", g3, QStringLiteral("Скрыть в трей при запуске"));
    HotKey1 = make<QKeySequenceEdit>("HotKey1", g3);
    RzBitBtn17 = make<QPushButton>("RzBitBtn17", g3);

    auto* right = new QVBoxLayout;
    main->addLayout(right);
    RzPageControl1 = new QTabWidget(central);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    right->addWidget(RzPageControl1);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    new QVBoxLayout(TabSheet1);
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    new QVBoxLayout(TabSheet2);
    RzPageControl1->addTab(TabSheet1, QStringLiteral("Шаблоны рассылки"));
    RzPageControl1->addTab(TabSheet2, QStringLiteral("Задания выполнения"));

    RzListView2 = make<QTreeWidget>("RzListView2", TabSheet1);
    RzListView2->setHeaderHidden(true);
    RzBitBtn2 = make<QPushButton>("RzBitBtn2", TabSheet1, QStringLiteral("Добавить шабл."));
    RzBitBtn3 = make<QPushButton>("RzBitBtn3", TabSheet1, QStringLiteral("Удалить шабл."));
    RzBitBtn15 = make<QPushButton>("RzBitBtn15", TabSheet1, QStringLiteral("Редактировать"));
    RzBitBtn16 = make<QPushButton>("RzBitBtn16", TabSheet1, QStringLiteral("Сохранить"));
    RzListView1 = make<QTreeWidget>("RzListView1", TabSheet1);
    RzListBox2 = make<QListWidget>("RzListBox2", TabSheet1);
    RzBitBtn4 = make<QPushButton>("RzBitBtn4", TabSheet1, QStringLiteral("Добавить в обр."));
    RzBitBtn5 = make<QPushButton>("RzBitBtn5", TabSheet1, QStringLiteral("Удалить из обр."));
    RzComboBox1 = make<QComboBox>("RzComboBox1", TabSheet1);
    RzComboBox3 = make<QComboBox>("RzComboBox3", TabSheet1);
    RzComboBox4 = make<QComboBox>("RzComboBox4", TabSheet1);
    RzComboBox2 = make<QComboBox>("RzComboBox2", TabSheet1);
    RzListBox1 = make<QListWidget>("RzListBox1", TabSheet1);
    RzBitBtn6 = make<QPushButton>("RzBitBtn6", TabSheet1, QStringLiteral("Добавить Email"));
    RzBitBtn7 = make<QPushButton>("RzBitBtn7", TabSheet1, QStringLiteral("Удалить Email"));
    RzBitBtn11 = make<QPushButton>("RzBitBtn11", TabSheet1, QStringLiteral("Выполнить шаблон рассылки"));

    RzListView3 = make<QTreeWidget>("RzListView3", TabSheet2);
    RzBitBtn8 = make<QPushButton>("RzBitBtn8", TabSheet2, QStringLiteral("Обновить"));
    RzBitBtn19 = make<QPushButton>("RzBitBtn19", TabSheet2, QStringLiteral("Удалить задачу"));
    RzBitBtn20 = make<QPushButton>("RzBitBtn20", TabSheet2, QStringLiteral("Удалить задачу"));
    RzComboBox5 = make<QComboBox>("RzComboBox5", TabSheet2);
    RzComboBox6 = make<QComboBox>("RzComboBox6", TabSheet2);
    AdvDateTimePicker1 = make<QTimeEdit>("AdvDateTimePicker1", TabSheet2);
    RzCheckBox1 = make<QCheckBox>("RzCheckBox1", TabSheet2, QStringLiteral("Понедельник"));
    RzCheckBox2 = make<QCheckBox>("RzCheckBox2", TabSheet2, QStringLiteral("Вторник"));
    RzCheckBox3 = make<QCheckBox>("RzCheckBox3", TabSheet2, QStringLiteral("Среда"));
    RzCheckBox4 = make<QCheckBox>("RzCheckBox4", TabSheet2, QStringLiteral("Четверг"));
    RzCheckBox5 = make<QCheckBox>("RzCheckBox5", TabSheet2, QStringLiteral("Пятница"));
    RzCheckBox6 = make<QCheckBox>("RzCheckBox6", TabSheet2, QStringLiteral("Суббота"));
    RzCheckBox7 = make<QCheckBox>("RzCheckBox7", TabSheet2, QStringLiteral("Воскресенье"));
    RzCheckList2 = make<QListWidget>("RzCheckList2", TabSheet2);
    RzCheckList1 = make<QListWidget>("RzCheckList1", TabSheet2);
    RzCheckBox11 = make<QCheckBox>("RzCheckBox11", TabSheet2, QStringLiteral("Интерактивный режим"));
    RzBitBtn18 = make<QPushButton>("RzBitBtn18", TabSheet2, QStringLiteral("Создать задачу"));

    Memo1 = new QPlainTextEdit(central);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    right->addWidget(Memo1);
    auto* buttons = new QHBoxLayout;
    right->addLayout(buttons);
    buttons->addStretch();
    RzBitBtn21 = new QPushButton(QStringLiteral("Прервать"), central);
    RzBitBtn21->setObjectName(QStringLiteral("RzBitBtn21"));
    RzBitBtn12 = new QPushButton(QStringLiteral("Выход"), central);
    RzBitBtn12->setObjectName(QStringLiteral("RzBitBtn12"));
    buttons->addWidget(RzBitBtn21);
    buttons->addWidget(RzBitBtn12);

    RzStatusBar1 = new QStatusBar(this);
    RzStatusBar1->setObjectName(QStringLiteral("RzStatusBar1"));
    setStatusBar(RzStatusBar1);
    RzStatusPane1 = new QLabel(RzStatusBar1);
    RzStatusPane1->setObjectName(QStringLiteral("RzStatusPane1"));
    ProgressBar1 = new QProgressBar(RzStatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    RzClockStatus1 = new app::ClockLabel(RzStatusBar1);
    RzClockStatus1->setObjectName(QStringLiteral("RzClockStatus1"));
    RzStatusBar1->addWidget(RzStatusPane1);
    RzStatusBar1->addWidget(ProgressBar1);
    RzStatusBar1->addPermanentWidget(RzClockStatus1);

    RzTrayIcon1 = new QSystemTrayIcon(this);
    RzTrayIcon1->setObjectName(QStringLiteral("RzTrayIcon1"));
}

void TForm1::minimizeToTray()
{
    showMinimized();
}
