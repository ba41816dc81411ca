/*
 * Linux display detection: findDisplay checks X11 and then Wayland by connecting to the server's
 * Unix socket derived from DISPLAY or WAYLAND_DISPLAY, so a variable left behind with no server
 * answering counts as no display. An X display on another host is reported reachable without any
 * check.
 */
#include "app/Display.h"

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>

namespace app {
namespace {

// A connect that succeeds means a server listens; the connection is dropped at once.
bool unixSocketAnswers(const QByteArray& path, bool abstract)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // An abstract socket name starts with a zero byte, which the zeroed address already holds; the
    // offset leaves room for it.
    const qsizetype offset = abstract ? 1 : 0;
    if (path.isEmpty() || path.size() + offset >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    // Abstract names are measured exactly, with no terminating zero; path names include the
    // terminator in the length.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

bool x11DisplayReachable()
{
    const QByteArray display = qgetenv("DISPLAY").trimmed();
    if (display.isEmpty())
        return false;
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return false;
    const QByteArray host = display.left(colon);
    if (!host.isEmpty() && host != "unix")
        return true; // a display over the network (ssh forwarding): left to Qt to reach
    // Example: DISPLAY ":1.0" gives an empty host and number "1", so the socket is
    // /tmp/.X11-unix/X1; a non-numeric part such as ":abc" counts as no display.
    QByteArray number = display.mid(colon + 1);
    if (const qsizetype dot = number.indexOf('.'); dot >= 0)
        number.truncate(dot);
    bool ok = false;
    number.toUInt(&ok);
    if (!ok)
        return false;
    const QByteArray socket = "/tmp/.X11-unix/X" + number;
    // The abstract socket of the same name is tried before the file in /tmp.
    return unixSocketAnswers(socket, true) || unixSocketAnswers(socket, false);
}

bool waylandDisplayReachable()
{
    const QByteArray name = qgetenv("WAYLAND_DISPLAY").trimmed();
    if (name.isEmpty())
        return false;
    if (name.startsWith('/'))
        return unixSocketAnswers(name, false);
    // A relative name lives in XDG_RUNTIME_DIR; without that variable there is nowhere to look, so
    // no display is found.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && unixSocketAnswers(runtime + '/' + name, false);
}

} // namespace

Display findDisplay()
{
    if (x11DisplayReachable())
        return Display::X11;
    if (waylandDisplayReachable())
        return Display::Wayland;
    return Display::None;
}

// Fontconfig finds the fonts.
void prepareOffscreen() {}

} // namespace app
