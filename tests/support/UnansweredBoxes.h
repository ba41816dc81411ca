#pragma once

// A GUI test that meets a box it did not script (a connection that failed, as wine's sockets now and
// then make one fail) would wait on it until QtTest's time-out ends the whole program, saying nothing
// of the box. Instead the test fails with the box's text, and the box is answered so the test goes on.
#include <memory>
#include <utility>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace testsupport {

// Far longer than any test drives a dialog of its own.
constexpr int UnansweredBoxPatienceMs = 20000;

inline void failOnUnansweredBoxes()
{
    auto* watch = new QTimer(qApp);
    watch->setInterval(500);
    auto seen = std::make_shared<std::pair<QPointer<QWidget>, QElapsedTimer>>();
    QObject::connect(watch, &QTimer::timeout, [seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != seen->first) {
            seen->first = modal;
            seen->second.start();
            return;
        }
        if (!modal || seen->second.elapsed() < UnansweredBoxPatienceMs)
            return;
        const QLabel* message = modal->findChild<QLabel*>(QStringLiteral("Message"));
        const QString text = message ? message->text() : modal->windowTitle();
        QTest::qFail(qPrintable(QStringLiteral("a box nobody answers: ") + text), __FILE__, __LINE__);
        seen->first = nullptr;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    watch->start();
}

} // namespace testsupport
