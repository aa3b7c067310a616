#pragma once

#include <QColor>
#include <QList>
#include <functional>

class WindowContext;

// The colour picker of an address-book tag, shown as an overlay dialog of the window: a
// palette of primary colours ("Primary Color") and a colour wheel ("HSV Color") with a
// brightness slider, then "Cancel" and "OK" (OK on the right). OK hands the picked colour
// to `onPicked`; Cancel, Escape or closing hand nothing.
void showTagColorPicker(WindowContext &window, QColor current, std::function<void(QColor)> onPicked);

// The colours of the primary palette, in their order.
const QList<QColor> &primaryPalette();
