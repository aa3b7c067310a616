#pragma once

#include "app/app_startup.h"
#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "foundation/window_context.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <memory>

// Writes a scenario for the stand-in and points the test process at it (before the core is
// loaded). The file lives as long as the process.
inline void useScenario(const QJsonObject &scenario)
{
    static QTemporaryFile *file = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/cm-scenario-XXXXXX.json"));
    file->open();
    file->resize(0);
    file->write(QJsonDocument(scenario).toJson());
    file->flush();
    prepareTestEnvironment(file->fileName());
}

inline HostWindow *topLevelWindow(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name)
            return qobject_cast<HostWindow *>(w);
    return nullptr;
}

inline QList<QJsonObject> callArgs(const QString &op)
{
    QList<QJsonObject> out;
    for (const QJsonObject &c : CoreTestApi::instance().callsOf(op))
        out << c.value(QStringLiteral("args")).toObject();
    return out;
}
