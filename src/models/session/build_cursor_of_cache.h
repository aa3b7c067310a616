#pragma once

#include <QCursor>
#include <optional>

class CursorModel;
struct CursorData;

// A mouse cursor for the window from a cached remote cursor shape: registers the shape with the
// custom-cursor facility once per size and records the key in the model. Without cursor data,
// no value: the view then shows the cursor of the region beneath.
std::optional<QCursor> buildCursorOfCache(CursorModel &model, CursorData *cache, double scale);
