#include "app/app_startup.h"

#include "common/window_context.h"
#include "models/native_model.h"
#include "tessavon_impl.h"
#include "utils/debug_log.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace {

QCoro::Task<void> startMainWindow(WindowContext *context, QMainWindow *window)
{
    QPointer<QMainWindow> guard(window);
    try {
        co_await context->platformFFI().init(QStringLiteral("main"));
    } catch (const std::exception &e) {
        // Without its core the program cannot do anything: say so and end.
        qCritical("%s", e.what());
        QCoreApplication::exit(1);
        co_return;
    }
    if (!guard)
        co_return;
    if (context->platformFFI().hasFfiBind())
        window->setWindowTitle(context->platformFFI().ffiBind().mainGetAppNameSync());
    window->resize(1000, 640);
    window->show();
}

} // namespace

int runApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessavon"));
    QApplication::setApplicationVersion(QStringLiteral(TESSAVON_VERSION));

    auto *context = new WindowContext(DesktopType::main, std::nullopt, &app);
    auto *window = new QMainWindow;
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    startMainWindow(context, window);
    const int code = QApplication::exec();
    delete context;
    return code;
}
