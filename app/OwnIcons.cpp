#include "app/OwnIcons.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QString>

// Q_INIT_RESOURCE declares its function where it stands, so it must not stand inside a namespace.
static void registerResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace app {

void initOwnResources()
{
    static const bool registered = (registerResources(), true);
    Q_UNUSED(registered);
}

namespace {

// Reads the stored sizes when the icon is first drawn: a start decodes only what it shows.
class StoredIconEngine : public QIconEngine
{
public:
    explicit StoredIconEngine(QStringList files)
        : m_files(std::move(files))
    {
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return loaded().pixmap(size, scale, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override { return loaded().availableSizes(mode, state); }
    QIconEngine* clone() const override { return new StoredIconEngine(*this); }
    QString key() const override { return QStringLiteral("StoredIconEngine"); }

private:
    const QIcon& loaded()
    {
        if (m_icon.isNull()) {
            for (const QString& file : std::as_const(m_files)) {
                // Read as PNG by name: a reader left to find the format loads every image plugin.
                QImageReader reader(file, "png");
                reader.setAutoDetectImageFormat(false);
                if (const QImage image = reader.read(); !image.isNull())
                    m_icon.addPixmap(QPixmap::fromImage(image));
            }
        }
        return m_icon;
    }

    QStringList m_files;
    QIcon m_icon;
};

} // namespace

QIcon ownIcon(QStringView name, QStringView folder)
{
    initOwnResources();
    QStringList files;
    // The program's own icon is found at 32 only: its large sizes serve the desktop's menus, and a
    // window icon carries every size it has to the X server.
    for (const int size : OwnIconSizes) {
        QString file = QStringLiteral(":/%1/%2-%3.png").arg(folder, name).arg(size);
        // Only what is there: a failed read also loads every image plugin.
        if (QFile::exists(file))
            files << std::move(file);
    }
    return files.isEmpty() ? QIcon() : QIcon(new StoredIconEngine(std::move(files)));
}

QImage drawnIcon(const QIcon& svg, int size)
{
    return svg.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace app
