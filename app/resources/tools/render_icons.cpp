// Draws the program's SVG icons into the PNG sizes the window loads, so a start never loads the SVG
// engine or parses an SVG. Run after changing an SVG (test_gui_icons fails while a PNG is stale):
//   cmake --build build/dev --target render_icons && build/dev/app/render_icons app/resources
#include <cstdio>

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>

#include "app/OwnIcons.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_icons <resources folder>\n");
        return 2;
    }
    const QDir resources(QString::fromLocal8Bit(argv[1]));
    int written = 0;
    for (const QString& folder : {QStringLiteral("actions"), QString()}) {
        const QDir dir(resources.filePath(folder));
        for (const QString& svg : dir.entryList({QStringLiteral("*.svg")}, QDir::Files)) {
            const QString stem = svg.chopped(4);
            if (folder.isEmpty() && !stem.startsWith(QLatin1String("outcome-")))
                continue; // the program's own icon has its hand-made PNGs
            const QIcon icon(dir.filePath(svg));
            for (const int size : app::OwnIconSizes) {
                const QString png = dir.filePath(QStringLiteral("%1-%2.png").arg(stem).arg(size));
                if (!app::drawnIcon(icon, size).save(png)) {
                    std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(png));
                    return 1;
                }
                ++written;
            }
        }
    }
    std::printf("render_icons: %d files\n", written);
    return written > 0 ? 0 : 1;
}
