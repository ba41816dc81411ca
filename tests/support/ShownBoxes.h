#pragma once

// The message boxes a GUI test saw, as comparable values.
#include <QList>
#include <QString>
#include <QtTest>

#include "app/MessDlgs.h"

namespace testsupport {

struct Box
{
    MessDlgs::Kind kind;
    QString caption;
    QString text;
    bool operator==(const Box&) const = default;
};

// The boxes shown since the last call, in order.
inline QList<Box> shownBoxes()
{
    QList<Box> boxes;
    for (const MessDlgs::ShownBox& b : MessDlgs::takeShown())
        boxes.append({b.kind, b.caption, b.text});
    return boxes;
}

// Found by QCOMPARE for the elements of a QList<Box>.
inline char* toString(const Box& b)
{
    return qstrdup((QString::number(int(b.kind)) + u'|' + b.caption + u'|' + b.text).toUtf8().constData());
}

} // namespace testsupport
