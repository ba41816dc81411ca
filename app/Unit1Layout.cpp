// Layout of the main window: every control the program names, by its given name.
#include "app/Unit1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/LetterSettings.h"
#include "app/OwnIcons.h"
#include "app/Widgets.h"

namespace {

// The client area's fixed size in pixels. fitToScreen compares it with the screen's room and
// scales the status panes by ClientWidth.
constexpr int ClientWidth = 1310;
constexpr int ClientHeight = 629;
// Fixed width of the settings bar on the left. The right side takes the rest of the width.
constexpr int GroupBarWidth = 337;
// Fixed height of the page control, so the log below it takes any height that is left.
constexpr int PageHeight = 365;
// The status bar stays outside any scroll area, so fitToScreen subtracts this height from the
// content's minimum.
constexpr int StatusHeight = 19;
constexpr int ButtonHeight = 25;

// Builds a widget from the given constructor arguments and sets its object name, so each control
// carries the name it is given here.
template <typename T, typename... Args> T* named(const char* name, Args&&... args)
{
    T* w = new T(std::forward<Args>(args)...);
    w->setObjectName(QLatin1StringView(name));
    return w;
}

QLabel* labelFor(const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text);
    // The label's name is "Label" followed by its field's name, for example LabelEdit1. As buddy,
    // the field takes the focus from the label's mnemonic.
    label->setObjectName(QStringLiteral("Label") + buddy->objectName());
    label->setBuddy(buddy);
    return label;
}

QPushButton* button(const char* name, const QString& caption)
{
    auto* b = named<QPushButton>(name, caption);
    // Every button made here shares ButtonHeight. Its width comes from the layout or from the
    // caller.
    b->setFixedHeight(ButtonHeight);
    return b;
}

QLineEdit* passwordField(const char* name)
{
    auto* field = named<QLineEdit>(name);
    field->setEchoMode(QLineEdit::Password);
    // A plain asterisk rather than the style's bullet; the field owns its style.
    auto* style = new app::AsteriskPasswordStyle;
    // setStyle does not take ownership of a style, so parenting it to the field deletes it
    // together with the field.
    style->setParent(field);
    field->setStyle(style);
    return field;
}

// Held down, shows its password field in plain text; hidden, as the settings bar ships it.
QPushButton* revealButton(const char* name)
{
    auto* b = named<QPushButton>(name);
    // 22 by 22 sits beside a line edit in the grid's third column.
    b->setFixedSize(22, 22);
    b->setVisible(false);
    return b;
}

QGridLayout* fieldGrid(QWidget* body)
{
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    // Only column 1, the fields, stretches. Labels in column 0 and companions in column 2 keep
    // their own size.
    grid->setColumnStretch(1, 1);
    return grid;
}

// One labelled row: label, field and, when given, a hidden companion button.
void addRow(QGridLayout* grid, const QString& label, QWidget* field, QWidget* extra = nullptr)
{
    // rowCount serves as the next row index, so rows appear in the order of the calls.
    const int row = grid->rowCount();
    grid->addWidget(labelFor(label, field), row, 0);
    grid->addWidget(field, row, 1);
    if (extra)
        grid->addWidget(extra, row, 2);
}

void addWide(QGridLayout* grid, QWidget* widget)
{
    // Spans all three columns, for check boxes and captions that run the full width.
    grid->addWidget(widget, grid->rowCount(), 0, 1, 3);
}

void addUnlabelled(QGridLayout* grid, QWidget* widget)
{
    // Column 1 only, so an unlabelled widget lines up under the fields.
    grid->addWidget(widget, grid->rowCount(), 1);
}

QListWidget* checkList(const char* name, const QStringList& items)
{
    auto* list = named<QListWidget>(name);
    for (const QString& text : items) {
        auto* item = new QListWidgetItem(text, list);
        // The items can be checked but all start unchecked.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    return list;
}

QFont windowFont()
{
    QFont font;
    // Where Tahoma is missing, Liberation Sans comes closest to its widths, so the fixed layout still fits.
    // Fontconfig aliases a missing Tahoma to its default sans (often a wider one), so ask for it only when installed.
    QStringList families{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    // families lists the installed families. The test ignores case, so any spelling of the name
    // counts.
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive))
        families.prepend(QStringLiteral("Tahoma"));
    font.setFamilies(families);
    // A pixel size rather than a point size, so the screen's logical DPI does not enlarge the text
    // past the fixed layout.
    font.setPixelSize(11);
    return font;
}

// What a window manager's frame may take when the platform cannot tell before the window is shown.
constexpr QMargins AssumedFrame(8, 32, 8, 8);

QMargins frameOf(const QWidget* window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    // Each side is the gap between the frame rectangle and the client rectangle. When the platform
    // cannot tell yet, both rectangles match, all four gaps are zero, and the assumed frame is
    // used instead.
    const QMargins known(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    return known.isNull() ? AssumedFrame : known;
}

// The fixed client area, centred on the screen. Where it does not fit the available area at the screen's
// scale, the window takes that area and its content scrolls; either way the frame stays on the screen.
void fitToScreen(QMainWindow* window, const QList<QWidget*>& statusPanes)
{
    // Falls back to the primary screen. With no screen at all, the window keeps its size and
    // position.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    // Example: a 1366 by 728 available area less the assumed frame leaves 1350 by 688, so 1310 by
    // 629 fits. At 1280 wide only 1264 is left, the width overflows, and the content scrolls.
    const QSize room = area.size().shrunkBy(frame);
    QSize size(ClientWidth, ClientHeight);
    if (size.width() > room.width() || size.height() > room.height()) {
        // Only the central widget moves into the scroll area. The status bar stays fixed below it.
        QWidget* content = window->takeCentralWidget();
        // The content keeps the full client size less the status bar, so it scrolls instead of
        // squeezing the fixed layout.
        content->setMinimumSize(ClientWidth, ClientHeight - StatusHeight);
        auto* scroll = named<QScrollArea>("Panel1Scroll");
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true); // a window made sizeable later grows its content as before
        scroll->setWidget(content);
        window->setCentralWidget(scroll);
        // A scroll bar needs its own room across the other direction, where there is room to give.
        const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
        // Too wide means a horizontal bar appears, which takes height. Too tall means a vertical
        // bar appears, which takes width.
        if (size.width() > room.width())
            size.rheight() += bar;
        if (size.height() > room.height())
            size.rwidth() += bar;
        // After the bars are added, the size is capped at the room. It never drops below 320 by
        // 240.
        size = size.boundedTo(room).expandedTo(QSize(320, 240)); // a usable minimum on an absurd screen
        window->setFixedSize(size);
        // The status panes shrink in proportion so the clock keeps its place.
        for (QWidget* pane : statusPanes)
            pane->setFixedWidth(pane->minimumWidth() * size.width() / ClientWidth);
    }
    // Where it always opened: the frame's corner at the corner of the centred client area; then pulled in.
    QRect centred(QPoint(), size);
    // The client rectangle is centred in the available area. The frame then starts at that
    // rectangle's corner and grows by the frame margins, so the client area sits slightly right of
    // and below centre.
    centred.moveCenter(area.center());
    QRect outer(centred.topLeft(), size.grownBy(frame));
    // Right and bottom are pulled in before left and top. When the frame is larger than the area,
    // the top-left corner wins and the title bar stays on the screen.
    if (outer.right() > area.right())
        outer.moveRight(area.right());
    if (outer.bottom() > area.bottom())
        outer.moveBottom(area.bottom());
    if (outer.left() < area.left())
        outer.moveLeft(area.left());
    if (outer.top() < area.top())
        outer.moveTop(area.top());
    // For a top-level window, move places the frame, which is why the outer rectangle's corner is
    // used.
    window->move(outer.topLeft());
}

} // namespace

// Builds every control and assigns it to the form's named members. Handlers are connected only at
// the end, once all of these controls exist.
void TForm1::buildLayout()
{
    setWindowTitle(QStringLiteral("TelvarixReportSend ver. 14.5 (для версий Telvarix Soft не ниже 3.x)"));
    // Resources are initialised before ownIcon reads them.
    app::initOwnResources();
    // The drawn sizes only: the SVG would load the SVG engine at every start.
    const QIcon icon = app::ownIcon(u"TelvarixReportSend", u"icons");
    setWindowIcon(icon);
    // The application icon is set as well, so windows without an icon of their own show this one.
    QGuiApplication::setWindowIcon(icon);
    setFont(windowFont());
    // Fixed single border: system menu and minimise, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The first show may replace this with a smaller fixed size inside a scroll area.
    setFixedSize(ClientWidth, ClientHeight);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Panel1"));
    setCentralWidget(central);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(4);

    // ---- settings bar ----
    auto* bar = named<QScrollArea>("RzGroupBar1");
    RzGroupBar1 = bar;
    bar->setFixedWidth(GroupBarWidth);
    bar->setWidgetResizable(true);
    bar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setFrameShape(QFrame::StyledPanel);
    auto* barContent = new QWidget;
    barContent->setObjectName(QStringLiteral("RzGroupBar1Content"));
    // Without autoFillBackground, the palette's Window colour would not be painted behind the
    // groups.
    barContent->setAutoFillBackground(true);
    {
        QPalette palette = barContent->palette();
        palette.setColor(QPalette::Window, QColor(0xd6, 0xe3, 0xf3));
        barContent->setPalette(palette);
    }
    auto* groups = new QVBoxLayout(barContent);
    groups->setContentsMargins(4, 4, 4, 4);
    groups->setSpacing(4);
    bar->setWidget(barContent);
    columns->addWidget(bar);

    RzGroup1 = named<app::CollapsibleGroup>("RzGroup1", QStringLiteral("Параметры подключения"), true);
    RzGroup2 = named<app::CollapsibleGroup>("RzGroup2", QStringLiteral("Парметры отправки почты по SMTP "), true);
    RzGroup3 = named<app::CollapsibleGroup>("RzGroup3", QStringLiteral("Дополнительные настройки"), false);
    for (auto* g : {RzGroup1, RzGroup2, RzGroup3})
        groups->addWidget(g);
    // The stretch keeps the groups at the top of the bar whatever their height.
    groups->addStretch();

    QGridLayout* g1 = fieldGrid(RzGroup1->body());
    Edit1 = named<QLineEdit>("Edit1");
    addRow(g1, QStringLiteral("Адреc сервера TLX"), Edit1);
    Edit2 = named<QLineEdit>("Edit2");
    addRow(g1, QStringLiteral("Логин"), Edit2);
    AdvEdit2 = passwordField("AdvEdit2");
    RzBitBtn14 = revealButton("RzBitBtn14");
    addRow(g1, QStringLiteral("Пароль"), AdvEdit2, RzBitBtn14);
    RzBitBtn1 = button("RzBitBtn1", QStringLiteral("Подключиться"));
    RzBitBtn1->setIcon(app::ownIcon(u"view-refresh"));
    addUnlabelled(g1, RzBitBtn1);
    Edit4 = named<QLineEdit>("Edit4");
    // Read-only. During an automatic run, Edit4 shows the database version text and Edit5 the
    // reports version text.
    Edit4->setReadOnly(true);
    addUnlabelled(g1, Edit4);
    Edit5 = named<QLineEdit>("Edit5");
    Edit5->setReadOnly(true);
    addUnlabelled(g1, Edit5);

    QGridLayout* g2 = fieldGrid(RzGroup2->body());
    Edit6 = named<QLineEdit>("Edit6");
    addRow(g2, QStringLiteral("Имя сервера"), Edit6);
    RzNumericEdit1 = named<QSpinBox>("RzNumericEdit1");
    // The full TCP port range, starting at 25, the usual SMTP port.
    RzNumericEdit1->setRange(0, 65535);
    RzNumericEdit1->setValue(25);
    RzNumericEdit1->setButtonSymbols(QAbstractSpinBox::NoButtons);
    RzNumericEdit1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A port is a number, not an amount: never "41 009", whatever the regional format groups.
    RzNumericEdit1->setGroupSeparatorShown(false);
    addRow(g2, QStringLiteral("Порт"), RzNumericEdit1);
    Edit7 = named<QLineEdit>("Edit7");
    addRow(g2, QStringLiteral("Пользователь"), Edit7);
    AdvEdit1 = passwordField("AdvEdit1");
    RzBitBtn13 = revealButton("RzBitBtn13");
    addRow(g2, QStringLiteral("Пароль"), AdvEdit1, RzBitBtn13);
    RzCheckBox12 = named<QCheckBox>("RzCheckBox12", QStringLiteral("Задать тему письма вручную"));
    addWide(g2, RzCheckBox12);
    Edit8 = named<QLineEdit>("Edit8");
    // The subject field starts disabled.
    Edit8->setEnabled(false);
    addRow(g2, QStringLiteral("Тема письма"), Edit8);
    RzCheckBox8 = named<QCheckBox>("RzCheckBox8", QStringLiteral("Без авторизации"));
    addWide(g2, RzCheckBox8);
    RzCheckBox9 = named<QCheckBox>("RzCheckBox9", QStringLiteral("Использовтаь SSL"));
    addWide(g2, RzCheckBox9);
    RzBitBtn9 = button("RzBitBtn9", QStringLiteral("Отправить тест"));
    RzBitBtn9->setIcon(app::ownIcon(u"go-next"));
    addUnlabelled(g2, RzBitBtn9);

    QGridLayout* g3 = fieldGrid(RzGroup3->body());
    RzBitBtn10 = named<QPushButton>("RzBitBtn10");
    RzBitBtn10->setIcon(app::ownIcon(u"folder-open"));
    // An icon-only button, 30 wide and ButtonHeight tall.
    RzBitBtn10->setFixedSize(30, ButtonHeight);
    {
        auto* row = new QHBoxLayout;
        row->addWidget(labelFor(QStringLiteral("Директория для копирования отчетов"), RzBitBtn10));
        row->addWidget(RzBitBtn10);
        row->addStretch();
        // The label and the folder button share one row spanning all three columns, with the
        // stretch pushing them left.
        g3->addLayout(row, g3->rowCount(), 0, 1, 3);
    }
    RzCheckBox10 = named<QCheckBox>("RzCheckBox10", QStringLiteral("Не добавлять время в название файлов отчетов"));
    addWide(g3, RzCheckBox10);
    auto* tasksCaption = new QLabel(QStringLiteral("Для редактирования заданий:"));
    tasksCaption->setObjectName(QStringLiteral("Label9"));
    addWide(g3, tasksCaption);
    Edit3 = named<QLineEdit>("Edit3");
    addRow(g3, QStringLiteral("Логин администратора ПК"), Edit3);
    AdvEdit3 = passwordField("AdvEdit3");
    RzBitBtn17 = revealButton("RzBitBtn17");
    addRow(g3, QStringLiteral("Пароль"), AdvEdit3, RzBitBtn17);
    RzCheckBox13 = named<QCheckBox>("RzCheckBox13", QStringLiteral("Скрыть в трей при запуске"));
    addWide(g3, RzCheckBox13);
    CACertEdit = named<QLineEdit>("CACertEdit");
    CACertBrowse = named<QPushButton>("CACertBrowse");
    CACertBrowse->setIcon(app::ownIcon(u"folder-open"));
    CACertBrowse->setFixedSize(30, ButtonHeight);
    addRow(g3, QStringLiteral("Сертификат УЦ (PEM)"), CACertEdit, CACertBrowse);
    HotKey1 = named<QKeySequenceEdit>("HotKey1");
    // Hidden, but placed in the grid like the other rows.
    HotKey1->setVisible(false);
    addWide(g3, HotKey1);

    // ---- right side: pages, log, buttons ----
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 4, 5, 10);
    right->setSpacing(4);
    // With stretch 1, the right side takes all the width the fixed settings bar leaves.
    columns->addLayout(right, 1);

    RzPageControl1 = named<QTabWidget>("RzPageControl1");
    RzPageControl1->setFixedHeight(PageHeight);
    right->addWidget(RzPageControl1);
    TabSheet1 = named<QWidget>("TabSheet1");
    // The task page is a LazyPage given buildTaskPage as its builder. ensureTaskPage below asks it
    // to build.
    m_taskPage = named<app::LazyPage>("TabSheet2", [this] { buildTaskPage(); });
    TabSheet2 = m_taskPage;
    RzPageControl1->addTab(TabSheet1, QStringLiteral("Шаблоны рассылки"));
    RzPageControl1->addTab(TabSheet2, QStringLiteral("Задания выполнения"));

    // Page "Шаблоны рассылки": templates | reports | parameters and recipients.
    auto* page1 = new QHBoxLayout(TabSheet1);
    page1->setContentsMargins(6, 6, 6, 6);
    page1->setSpacing(6);

    auto* templatesColumn = new QVBoxLayout;
    templatesColumn->setSpacing(4);
    auto* templatesBox = named<QGroupBox>("RzGroupBox2", QStringLiteral("Шаблоны рассылки"));
    auto* templatesGrid = new QGridLayout(templatesBox);
    templatesGrid->setContentsMargins(6, 6, 6, 6);
    templatesGrid->setSpacing(4);
    RzListView2 = named<QTreeWidget>("RzListView2");
    RzListView2->setHeaderHidden(true);
    RzListView2->setColumnCount(2);
    RzListView2->hideColumn(1); // the template's identifier
    RzListView2->setRootIsDecorated(false);
    // Sorted by name, ascending. updateRunTooltips matches each template by this same column 0
    // text.
    RzListView2->setSortingEnabled(true);
    RzListView2->sortByColumn(0, Qt::AscendingOrder);
    RzListView2->setItemDelegate(new app::GridLineDelegate(RzListView2));
    templatesGrid->addWidget(RzListView2, 0, 0, 1, 2);
    RzBitBtn2 = button("RzBitBtn2", QStringLiteral("Добавить шабл."));
    RzBitBtn3 = button("RzBitBtn3", QStringLiteral("Удалить шабл."));
    RzBitBtn15 = button("RzBitBtn15", QStringLiteral("Редактировать"));
    RzBitBtn16 = button("RzBitBtn16", QStringLiteral("Сохранить"));
    // The save button starts disabled.
    RzBitBtn16->setEnabled(false);
    templatesGrid->addWidget(RzBitBtn2, 1, 0);
    templatesGrid->addWidget(RzBitBtn3, 1, 1);
    templatesGrid->addWidget(RzBitBtn15, 2, 0);
    templatesGrid->addWidget(RzBitBtn16, 2, 1);
    templatesColumn->addWidget(templatesBox, 1);
    RzBitBtn11 = button("RzBitBtn11", QStringLiteral("Выполнить шаблон рассылки"));
    RzBitBtn11->setIcon(app::ownIcon(u"media-playback-start"));
    checkButton = button("checkButton", QStringLiteral("Проверить"));
    checkButton->setIcon(app::ownIcon(u"dialog-ok"));
    checkButton->setToolTip(QStringLiteral("Проверить серверы, почту, папки, шаблон и задания, ничего не меняя"));
    // One under the other: side by side in this column the run button's text and icon were cut.
    templatesColumn->addWidget(RzBitBtn11);
    templatesColumn->addWidget(checkButton);
    auto* templatesHolder = new QWidget;
    templatesHolder->setLayout(templatesColumn);
    templatesColumn->setContentsMargins(0, 0, 0, 0);
    // Holds the template list, the run button and the check button in one fixed-width column.
    templatesHolder->setFixedWidth(236);
    page1->addWidget(templatesHolder);

    auto* reportsBox = named<QGroupBox>("RzGroupBox1", QStringLiteral("Шаблоны отчетов"));
    auto* reportsGrid = new QGridLayout(reportsBox);
    reportsGrid->setContentsMargins(6, 6, 6, 6);
    reportsGrid->setSpacing(4);
    RzListView1 = named<QTreeWidget>("RzListView1");
    RzListView1->setHeaderHidden(true);
    RzListView1->setColumnCount(1);
    // The reports tree, the processing list and their buttons all start disabled.
    RzListView1->setEnabled(false);
    RzListBox2 = named<QListWidget>("RzListBox2");
    RzListBox2->setSortingEnabled(true);
    // The horizontal scroll bar shows even when nothing is cut off.
    RzListBox2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RzListBox2->setEnabled(false);
    RzBitBtn4 = button("RzBitBtn4", QStringLiteral("Добавить в обр."));
    RzBitBtn4->setEnabled(false);
    RzBitBtn5 = button("RzBitBtn5", QStringLiteral("Удалить из обр."));
    RzBitBtn5->setEnabled(false);
    reportsGrid->addWidget(RzListView1, 0, 0);
    reportsGrid->addWidget(RzListBox2, 0, 1);
    reportsGrid->addWidget(RzBitBtn4, 1, 0);
    reportsGrid->addWidget(RzBitBtn5, 1, 1);
    page1->addWidget(reportsBox, 1);

    auto* settingsColumn = new QVBoxLayout;
    settingsColumn->setContentsMargins(0, 0, 0, 0);
    settingsColumn->setSpacing(4);
    auto* paramsBox = named<QGroupBox>("RzGroupBox4", QStringLiteral("Параметры отчета"));
    auto* params = new QVBoxLayout(paramsBox);
    params->setContentsMargins(6, 4, 6, 6);
    params->setSpacing(1);
    const auto addChoice = [params](QComboBox* box, const QString& label) {
        // The 3-pixel gap goes in only before the second and later choices, so the first label
        // sits right at the top margin.
        if (params->count() > 0)
            params->addSpacing(3);
        params->addWidget(labelFor(label, box));
        params->addWidget(box);
        // Every choice starts disabled.
        box->setEnabled(false);
    };
    RzComboBox1 = named<QComboBox>("RzComboBox1");
    addChoice(RzComboBox1, QStringLiteral("Действие"));
    RzComboBox3 = named<QComboBox>("RzComboBox3");
    addChoice(RzComboBox3, QStringLiteral("Период для отчетов УРВ"));
    RzComboBox4 = named<QComboBox>("RzComboBox4");
    addChoice(RzComboBox4, QStringLiteral("Период для отчетов сист. соб.\nи отраб. время расширенный"));
    RzComboBox2 = named<QComboBox>("RzComboBox2");
    addChoice(RzComboBox2, QStringLiteral("Формат сохранения"));
    settingsColumn->addWidget(paramsBox);

    auto* mailBox = named<QGroupBox>("RzGroupBox3", QStringLiteral("Email адреса"));
    auto* mailGrid = new QGridLayout(mailBox);
    mailGrid->setContentsMargins(6, 4, 6, 6);
    mailGrid->setSpacing(4);
    RzListBox1 = named<QListWidget>("RzListBox1");
    RzListBox1->setSortingEnabled(true);
    RzListBox1->setEnabled(false);
    RzBitBtn6 = button("RzBitBtn6", QStringLiteral("Добавить Email"));
    RzBitBtn6->setEnabled(false);
    RzBitBtn7 = button("RzBitBtn7", QStringLiteral("Удалить Email"));
    RzBitBtn7->setEnabled(false);
    // The list spans three rows of column 0 and the buttons take rows 0 and 1. Row 2 stretches, so
    // the buttons stay at the top.
    mailGrid->addWidget(RzListBox1, 0, 0, 3, 1);
    mailGrid->addWidget(RzBitBtn6, 0, 1);
    mailGrid->addWidget(RzBitBtn7, 1, 1);
    mailGrid->setRowStretch(2, 1);
    settingsColumn->addWidget(mailBox, 1);
    auto* settingsHolder = new QWidget;
    settingsHolder->setLayout(settingsColumn);
    settingsHolder->setFixedWidth(300);
    page1->addWidget(settingsHolder);
    letterSettings = new app::LetterSettings(*this);
    // The letter settings panel takes the last 196 pixels of the page's row.
    letterSettings->setFixedWidth(196);
    page1->addWidget(letterSettings);

    // Log and the two buttons.
    Memo1 = named<QPlainTextEdit>("Memo1");
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    {
        auto* holder = new QHBoxLayout;
        // The holder gives the log a 1-pixel margin on either side.
        holder->setContentsMargins(1, 0, 1, 0);
        holder->addWidget(Memo1);
        // With stretch 1, the log takes all the height left under the fixed page control.
        right->addLayout(holder, 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch();
    RzBitBtn21 = button("RzBitBtn21", QStringLiteral("Прервать"));
    RzBitBtn21->setIcon(app::ownIcon(u"process-stop"));
    RzBitBtn12 = button("RzBitBtn12", QStringLiteral("Выход"));
    RzBitBtn12->setIcon(app::ownIcon(u"window-close"));
    // Both buttons are 110 wide and pushed right by the stretch before them.
    for (QPushButton* b : {RzBitBtn21, RzBitBtn12}) {
        b->setFixedWidth(110);
        buttons->addWidget(b);
    }
    right->addLayout(buttons);

    // ---- status bar: text pane, progress pane, clock ----
    RzStatusBar1 = named<QStatusBar>("RzStatusBar1");
    RzStatusBar1->setFixedHeight(StatusHeight);
    RzStatusBar1->setSizeGripEnabled(false);
    setStatusBar(RzStatusBar1);
    RzStatusPane1 = named<QLabel>("RzStatusPane1");
    // 321 and 798 are the widths that fitToScreen scales down. The clock takes the rest through
    // its stretch as a permanent widget.
    RzStatusPane1->setFixedWidth(321);
    ProgressBar1 = named<QProgressBar>("ProgressBar1");
    ProgressBar1->setFixedWidth(798);
    // Four pixels lower than the status bar, so the bar fits inside it.
    ProgressBar1->setMaximumHeight(StatusHeight - 4);
    ProgressBar1->setRange(0, 100);
    // Shows percent, value and maximum. For example, 3 done of 12 reads "25% (3 из 12)".
    ProgressBar1->setFormat(QStringLiteral("%p% (%v из %m)"));
    ProgressBar1->reset(); // nothing drawn until an operation reports progress
    RzClockStatus1 = named<app::ClockLabel>("RzClockStatus1");
    RzStatusBar1->addWidget(RzStatusPane1);
    RzStatusBar1->addWidget(ProgressBar1);
    RzStatusBar1->addPermanentWidget(RzClockStatus1, 1);

    // The tray icon uses the window's icon and is parented to the form.
    RzTrayIcon1 = new QSystemTrayIcon(icon, this);
    RzTrayIcon1->setObjectName(QStringLiteral("RzTrayIcon1"));
    RzTrayIcon1->setToolTip(QStringLiteral("TelvarixReportSend"));

    connectWindowHandlers();
}

// Page "Задания выполнения": task list, its buttons, the task form.
void TForm1::buildTaskPage()
{
    auto* page2 = new QVBoxLayout(TabSheet2);
    page2->setContentsMargins(6, 6, 6, 6);
    page2->setSpacing(4);
    RzListView3 = named<QTreeWidget>("RzListView3");
    // Seven columns whose widths below add up to 908 pixels.
    RzListView3->setColumnCount(7);
    RzListView3->setHeaderLabels({QStringLiteral("Задача"), QStringLiteral("Описание"), QStringLiteral("Последний запуск"),
                                  QStringLiteral("Следующий запуск"), QStringLiteral("Состояние"),
                                  QStringLiteral("Результат посл. запуска"), QStringLiteral("Итог")});
    {
        // The last column sums up the task's own run from the run history; the others give up room so
        // that it shows without scrolling in the window as it opens.
        const int widths[] = {170, 250, 105, 105, 105, 43, 130};
        for (int c = 0; c < 7; ++c)
            RzListView3->setColumnWidth(c, widths[c]);
    }
    RzListView3->setRootIsDecorated(false);
    RzListView3->setUniformRowHeights(true);
    RzListView3->setAllColumnsShowFocus(true);
    RzListView3->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Only one whole row can be selected at a time.
    RzListView3->setSelectionMode(QAbstractItemView::SingleSelection);
    page2->addWidget(RzListView3, 1);
    auto* taskButtons = new QHBoxLayout;
    taskButtons->addStretch();
    RzBitBtn8 = button("RzBitBtn8", QStringLiteral("Обновить"));
    RzBitBtn8->setIcon(app::ownIcon(u"view-refresh"));
    RzBitBtn19 = button("RzBitBtn19", QStringLiteral("Удалить задачу"));
    RzBitBtn19->setIcon(app::ownIcon(u"user-trash"));
    RzBitBtn20 = button("RzBitBtn20", QStringLiteral("Удалить задачу"));
    // The second delete button is created but hidden.
    RzBitBtn20->setVisible(false);
    for (QPushButton* b : {RzBitBtn8, RzBitBtn19, RzBitBtn20}) {
        b->setMinimumWidth(120);
        taskButtons->addWidget(b);
    }
    page2->addLayout(taskButtons);

    auto* taskBox = named<QGroupBox>("RzGroupBox6", QStringLiteral("Параметры задачи"));
    auto* taskRow = new QHBoxLayout(taskBox);
    taskRow->setContentsMargins(8, 4, 8, 6);
    taskRow->setSpacing(10);
    auto* taskForm = new QGridLayout;
    taskForm->setHorizontalSpacing(6);
    taskForm->setVerticalSpacing(4);
    RzComboBox5 = named<QComboBox>("RzComboBox5");
    // Editable, so a template name can be typed as well as picked.
    RzComboBox5->setEditable(true);
    addRow(taskForm, QStringLiteral("Шаблон рассылки"), RzComboBox5);
    RzComboBox6 = named<QComboBox>("RzComboBox6");
    addRow(taskForm, QStringLiteral("Тип запуска задания"), RzComboBox6);
    // A date-time editor: the one-time run type shows and edits the date too.
    AdvDateTimePicker1 = named<QDateTimeEdit>("AdvDateTimePicker1");
    AdvDateTimePicker1->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    addRow(taskForm, QStringLiteral("Время запуска"), AdvDateTimePicker1);
    RzCheckBox11 = named<QCheckBox>("RzCheckBox11", QStringLiteral("Интерактивный режим"));
    addUnlabelled(taskForm, RzCheckBox11);
    RzBitBtn18 = button("RzBitBtn18", QStringLiteral("Создать задачу"));
    RzBitBtn18->setIcon(app::ownIcon(u"folder-new"));
    addUnlabelled(taskForm, RzBitBtn18);
    // A stretch on the row after the last pushes the form to the top.
    taskForm->setRowStretch(taskForm->rowCount(), 1);
    auto* taskFormHolder = new QWidget;
    taskFormHolder->setLayout(taskForm);
    taskForm->setContentsMargins(0, 0, 0, 0);
    taskFormHolder->setFixedWidth(330);
    taskRow->addWidget(taskFormHolder);

    auto* weekdays = new QVBoxLayout;
    weekdays->setSpacing(2);
    // Each member pointer is paired with its caption, so the loop stores every box it creates
    // through the pointer.
    const std::pair<QCheckBox**, const char16_t*> days[] = {
        {&RzCheckBox1, u"Понедельник"}, {&RzCheckBox2, u"Вторник"}, {&RzCheckBox3, u"Среда"},      {&RzCheckBox4, u"Четверг"},
        {&RzCheckBox5, u"Пятница"},     {&RzCheckBox6, u"Суббота"}, {&RzCheckBox7, u"Воскресенье"}};
    int dayNumber = 1;
    for (const auto& [member, caption] : days) {
        auto* box = new QCheckBox(QString::fromUtf16(caption));
        // Names run from RzCheckBox1 to RzCheckBox7, Monday to Sunday. Days 1 to 5, Monday to
        // Friday, start checked.
        box->setObjectName(QStringLiteral("RzCheckBox%1").arg(dayNumber));
        box->setChecked(dayNumber <= 5);
        // All seven days start disabled.
        box->setEnabled(false);
        *member = box;
        weekdays->addWidget(box);
        ++dayNumber;
    }
    weekdays->addStretch();
    taskRow->addLayout(weekdays);

    RzCheckList2 = checkList("RzCheckList2", {QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"),
                                              QStringLiteral("Апрель"), QStringLiteral("Май"), QStringLiteral("Июнь"),
                                              QStringLiteral("Июль"), QStringLiteral("Август"), QStringLiteral("Сентябрь"),
                                              QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")});
    RzCheckList2->setEnabled(false);
    RzCheckList2->setFixedWidth(130);
    {
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(labelFor(QStringLiteral("Месяцы"), RzCheckList2));
        column->addWidget(RzCheckList2, 1);
        taskRow->addLayout(column);
    }
    QStringList dayItems;
    for (int d = 1; d <= 31; ++d)
        dayItems << QString::number(d);
    // Days 1 to 31 plus one item for the last day, 32 items in all.
    dayItems << QStringLiteral("Последний");
    RzCheckList1 = checkList("RzCheckList1", dayItems);
    RzCheckList1->setEnabled(false);
    RzCheckList1->setFlow(QListView::TopToBottom);
    RzCheckList1->setWrapping(true);
    RzCheckList1->setResizeMode(QListView::Adjust);
    // Each cell is 84 by 16, and the items run down the column, then wrap into the next one.
    RzCheckList1->setGridSize(QSize(84, 16));
    RzCheckList1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // eight rows by four columns fit as they are
    {
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(labelFor(QStringLiteral("Дни"), RzCheckList1));
        column->addWidget(RzCheckList1, 1);
        taskRow->addLayout(column, 1);
    }
    // The fixed height sets the box's share of the page. The task list above takes the rest.
    taskBox->setFixedHeight(192);
    page2->addWidget(taskBox);
    // The check box takes whatever m_interactiveMode holds when the page is built.
    RzCheckBox11->setChecked(m_interactiveMode);
    // Built during work that disabled the server buttons: the new one waits with them.
    if (isBusy())
        RzBitBtn18->setEnabled(false);
    // Handlers are connected only after every control on the task page exists.
    connectTaskPageHandlers();
}

void TForm1::ensureTaskPage()
{
    // buildTaskPage runs through the LazyPage's ensureBuilt.
    m_taskPage->ensureBuilt();
}

// A window never shown, as an automatic run's without a display, is never fitted: on the offscreen
// platform's small screen that rebuilt the window around a scroll area for nothing.
void TForm1::setVisible(bool visible)
{
    // Fitting runs once, on the first show and before the window becomes visible. Later hides and
    // shows skip it.
    if (visible && !m_fittedToScreen) {
        m_fittedToScreen = true;
        fitToScreen(this, {RzStatusPane1, ProgressBar1});
    }
    QMainWindow::setVisible(visible);
}
