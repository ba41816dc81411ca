// In-process half of bench/templates_bench.sh: on the offscreen platform, with TELVARIX_HOME holding the
// settings file, times the window's start (FormCreate: reading the settings and the template list,
// filling and sorting the page's list) and the read alone (loadset), then opens one template, adds an
// address and saves it through the page's buttons, counting how often the settings file was replaced or
// rewritten meanwhile (inotify on its folder).
// Usage: templates_bench TEMPLATE_NAME
// Prints: "construct_ms X first_create_ms F create_ms Y loadset_ms L items N open_ms Z save_ms W rewrites R".
#include <clocale>
#include <cstdio>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTreeWidget>

#include "app/MessDlgs.h"
#include "app/Unit1.h"
#include "bench/BenchSupport.h"
#include "settings/ProgramFolder.h"

namespace {

// Closes of a written settings file and renames onto it since the last call.
class FileWrites
{
public:
    explicit FileWrites(const QString& folder, const QString& fileName)
        : m_fd(inotify_init1(IN_NONBLOCK))
        , m_name(fileName.toLocal8Bit())
    {
        inotify_add_watch(m_fd, folder.toLocal8Bit().constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FileWrites() { close(m_fd); }

    int take()
    {
        int count = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return count;
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0 && m_name == event->name)
                    ++count;
                p += sizeof(inotify_event) + event->len;
            }
        }
    }

private:
    int m_fd;
    QByteArray m_name;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // figures for a script to read, whatever the regional format
    if (argc < 2) {
        std::fprintf(stderr, "usage: templates_bench TEMPLATE_NAME\n");
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[1]);

    QElapsedTimer clock;
    clock.start();
    TForm1 form({});
    const double constructed = clock.nsecsElapsed() / 1e6;
    clock.restart();
    form.FormCreate();
    const double created = clock.nsecsElapsed() / 1e6;
    // FormCreate reads the settings (loadset) and then fills and sorts the list; the rest of FormCreate beyond
    // loadset is the fill and sort. Both again, alternating, medians: a difference of two noisy figures.
    std::vector<double> creates, loads;
    for (int i = 0; i < 5; ++i) {
        clock.restart();
        form.loadset();
        loads.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        form.FormCreate();
        creates.push_back(clock.nsecsElapsed() / 1e6);
    }
    const double loaded = bench::median(loads);
    const double recreated = bench::median(creates);
    QTreeWidgetItem* group = form.RzListView2->topLevelItem(0);
    const int items = group ? group->childCount() : 0;

    QTreeWidgetItem* item = nullptr;
    for (int i = 0; group && i < group->childCount() && !item; ++i)
        if (group->child(i)->text(0) == name)
            item = group->child(i);
    if (!item) {
        std::fprintf(stderr, "templates_bench: no template \"%s\" in the list\n", argv[1]);
        return 1;
    }
    const QString folder = settings::programFolder();
    FileWrites writes(folder, QStringLiteral("TelvarixReportSend.ini"));
    clock.restart();
    form.RzListView2->setCurrentItem(item);
    item->setSelected(true);
    const double opened = clock.nsecsElapsed() / 1e6;
    form.RzBitBtn15->click();
    // A new address each time, so every save has a change to write.
    MessDlgs::setNextAnswer(TModalResult::OK, QStringLiteral("bench%1@example.test").arg(QDateTime::currentMSecsSinceEpoch()));
    form.RzBitBtn6->click();
    writes.take();
    clock.restart();
    form.RzBitBtn16->click();
    const double saved = clock.nsecsElapsed() / 1e6;
    const int rewrites = writes.take();
    std::printf(
        "construct_ms %.1f first_create_ms %.1f create_ms %.1f loadset_ms %.1f items %d open_ms %.1f save_ms %.1f rewrites %d\n",
        constructed, created, recreated, loaded, items, opened, saved, rewrites);
    return 0;
}
