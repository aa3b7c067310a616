#include "app/first_paint_probe.h"

#include "pages/home_page.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
class FirstPaintProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !_done) {
            _done = true;
            // Runs once the delivery that painted has returned, i.e. after the window's backing
            // store was flushed to the window system. Reports the window's size and the CPU time
            // of the whole process so far (the benchmark compares both with a one-label window),
            // then ends the process at once: an instruction count of the run (callgrind counts up
            // to the process's end) holds the start-up and nothing of a teardown.
            QPointer<QWidget> top = static_cast<QWidget *>(watched)->window();
            QTimer::singleShot(0, qApp, [top] {
                timespec cpu{};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
                const QSize size = top ? top->size() : QSize();
                // A value naming a PNG file: the window as it was first shown is also saved
                // there (after the CPU time was read), to compare the first picture of two builds.
                const QString picture = qEnvironmentVariable("TESSAVON_BENCH_FIRST_PAINT");
                if (top && picture.endsWith(QLatin1String(".png")))
                    top->grab().save(picture);
                std::printf("first-paint %dx%d cpu=%.3f libs=%d\n", size.width(), size.height(), double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6,
                            mappedLibraries());
                std::fflush(stdout);
                std::_Exit(0);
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
    QWidget *home = root->findChild<DesktopHomePage *>();
    QWidget *target = home ? home : root;
    target->installEventFilter(new FirstPaintProbe(target));
}
