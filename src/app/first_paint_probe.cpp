#include "app/first_paint_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {
class FirstPaintProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !_done) {
            _done = true;
            // After this paint has finished: the figure is the time to a painted page.
            QTimer::singleShot(0, qApp, [] {
                std::printf("first-paint\n");
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool _done = false;
};
} // namespace

void installFirstPaintProbe(QWidget *root)
{
    if (!root || qEnvironmentVariableIsEmpty("TESSAVON_BENCH_FIRST_PAINT"))
        return;
    QWidget *home = root->findChild<QWidget *>(QStringLiteral("desktopHomePage"));
    QWidget *target = home ? home : root;
    target->installEventFilter(new FirstPaintProbe(target));
}
