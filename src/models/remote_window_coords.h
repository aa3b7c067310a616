#pragma once

#include "models/canvas_model.h"

#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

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
