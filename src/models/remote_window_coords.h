#pragma once

#include "base/while_alive.h"

#include "models/canvas_model.h"
#include "base/task.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class CursorModel;

struct CanvasCoords {
    double x = 0;
    double y = 0;
    double scale = 1;
    double scrollX = 0;
    double scrollY = 0;
    ScrollStyle scrollStyle = ScrollStyle::scrollauto;
    QSizeF size{0, 0};

    static CanvasCoords fromCanvasModel(const CanvasModel &model);
    QJsonObject toJson() const;
    static CanvasCoords fromJson(const QJsonObject &map); // throws std::runtime_error
};

struct CursorCoords {
    QPointF offset{0, 0};
    static CursorCoords fromCursorModel(const CursorModel &model);
    QJsonObject toJson() const;
    static CursorCoords fromJson(const QJsonObject &map);
};

// One remote-desktop window's frame, canvas and remote rectangle, exchanged between windows.
struct RemoteWindowCoords {
    QRectF windowRect;
    CanvasCoords canvas;
    CursorCoords cursor;
    QRectF remoteRect;
    QPointF relativeOffset{0, 0}; // not sent

    // The JSON text with every number written as a real.
    QString toJsonText() const;
    QJsonObject toJson() const;
    static RemoteWindowCoords fromJson(const QJsonObject &map); // throws std::runtime_error
    // Decodes the JSON text; also rejects a number written without a fraction (an integer
    // where a real is expected), which the parsed map cannot tell apart.
    static RemoteWindowCoords fromJsonText(const QString &text); // throws std::runtime_error
    static QRectF rectFromJson(const QJsonObject &map);
    static QJsonObject rectToJson(const QRectF &rect);
};

// Asks the session's window for the frames of the other windows that show its displays and its
// own frame (`fetch` fills the list and answers the frame), and keeps them in the model's
// `remoteWindowCoords` (appended) and `windowRect`, unless the model went meanwhile.
using FetchRemoteWindowCoords = std::function<Task<std::optional<QRectF>>(QList<RemoteWindowCoords> *list)>;
template <class Model>
Task<void> fetchRemoteWindowCoords(QPointer<Model> model, FetchRemoteWindowCoords fetch)
{
    QList<RemoteWindowCoords> list;
    const std::optional<QRectF> frame = co_await whileAlive(model, fetch(&list));
    model->remoteWindowCoords.append(list);
    model->windowRect = frame;
}
