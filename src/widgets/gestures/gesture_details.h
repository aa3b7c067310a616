/*
 * Holds the plain values that pass between the detector, the recognizers and their listeners: one
 * pointer event going in, and the details of taps, drags and scales coming out.
 */
#pragma once

#include <QPointF>
#include <QtGlobal>
#include <optional>

enum class PointerKind { touch, mouse, stylus, trackpad };

struct GesturePointerEvent {
    enum class Type { down, move, up, cancel };
    Type type = Type::down;
    // Identifies the finger from down to lift; arenas, trackers and last positions are keyed by
    // it.
    int pointer = 0;
    QPointF position;      // global, logical pixels
    QPointF localPosition; // local to the region
    int buttons = 1;       // primary button = 1
    PointerKind kind = PointerKind::touch;
    qint64 timeMs = 0;
    QPointF delta; // since this pointer's previous event (filled by the detector)
};

struct TapDownDetails {
    QPointF globalPosition;
    QPointF localPosition;
    std::optional<PointerKind> kind;
};
struct DragStartDetails {
    QPointF globalPosition;
    QPointF localPosition;
    // Empty when the recognizer does not know the device, as in the one-finger pan.
    std::optional<PointerKind> kind;
};
struct DragUpdateDetails {
    QPointF delta;
    QPointF globalPosition;
    QPointF localPosition;
};
struct DragEndDetails {
    QPointF velocity;
    // Stays 0 where only the velocity vector is given, as at the end of a one-finger pan.
    double primaryVelocity = 0;
};
struct ScaleStartDetails {
    QPointF focalPoint;
    QPointF localFocalPoint;
    int pointerCount = 0;
};
struct ScaleUpdateDetails {
    QPointF focalPoint;
    QPointF localFocalPoint;
    // Becomes the delta of a drag when fingers are panned.
    QPointF focalPointDelta;
    double scale = 1;
    int pointerCount = 0;
};
struct ScaleEndDetails {
    QPointF velocity;
    int pointerCount = 0;
};
