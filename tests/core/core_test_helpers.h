#pragma once

#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"
#include "support/test_timeouts.h"
#include "bridge_error.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QVariantMap>
#include <memory>
#include <qcoro/qcorotask.h>

// One window on the stand-in core, started as the program starts it.
struct TestWindow {
    explicit TestWindow(DesktopType type, const QString &appType) : ctx(std::make_unique<WindowContext>(testServices(), type))
    {
        QCoro::waitFor(ctx->coreBridge().init(appType));
    }
    TessavonImpl &core() { return ctx->coreBridge().binding(); }
    CoreBridge &bridge() { return ctx->coreBridge(); }
    // Records every event of this name that reaches the window.
    QList<QVariantMap> *record(const QString &name)
    {
        auto list = std::make_shared<QList<QVariantMap>>();
        recorded.push_back(list);
        // A tag of its own: the first registration of a name and tag stays in force.
        bridge().registerEventHandler(name, QStringLiteral("test %1").arg(recorded.size()), [list](QVariantMap event) -> Task<void> {
            list->append(event);
            co_return;
        });
        return list.get();
    }
    std::unique_ptr<WindowContext> ctx;
    std::vector<std::shared_ptr<QList<QVariantMap>>> recorded;
};

// Whether an asynchronous call ends with the core's failure.
template <typename T>
bool failsWithBridgeError(Task<T> task)
{
    auto run = [](Task<T> t) -> Task<bool> {
        try {
            co_await t;
        } catch (const BridgeError &) {
            co_return true;
        }
        co_return false;
    };
    return QCoro::waitFor(run(std::move(task)));
}

inline QString coreDataDir()
{
    return qEnvironmentVariable("TESSAVON_DATA_DIR");
}

// Every file the core keeps in its data folder, with its content.
inline QMap<QString, QByteArray> coreFiles()
{
    QMap<QString, QByteArray> files;
    QDirIterator it(coreDataDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            files.insert(QDir(coreDataDir()).relativeFilePath(f.fileName()), f.readAll());
    }
    return files;
}

// Runs the probe program (a second process on the same data folder) and returns its lines.
inline QStringList runProbe(const QStringList &args, int timeoutMs = 20000)
{
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/core_probe"), args);
    if (!probe.waitForFinished(scaledTimeout(timeoutMs)))
        probe.kill();
    return QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}
