#pragma once

#include "app/layer_wiring.h"
#include "foundation/window_context.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"

#include <qcoro/qcorotask.h>
#include <QJsonDocument>
#include <memory>

// A window with its bridge started against the stand-in core, and session objects in it.
struct SessionFixture {
    explicit SessionFixture(DesktopType type = DesktopType::remote)
    {
        window = std::make_unique<WindowContext>(testServices(), type, 1);
        QCoro::waitFor(window->coreBridge().init(type == DesktopType::remote ? QStringLiteral("remote") : QStringLiteral("main")));
    }
    std::unique_ptr<Session> makeSession() { return std::make_unique<Session>(*window); }

    // The calls of an operation recorded since the last clear, by argument.
    static QList<QJsonObject> args(const QString &op)
    {
        QList<QJsonObject> out;
        for (const QJsonObject &c : CoreTestApi::instance().callsOf(op))
            out << c.value(QStringLiteral("args")).toObject();
        return out;
    }

    std::unique_ptr<WindowContext> window;
};

inline QJsonObject jsonObject(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}
