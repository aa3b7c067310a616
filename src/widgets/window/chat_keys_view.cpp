/*
 * Climbs a widget's parents to the nearest chat view, stopping before the window itself, which
 * isn't tested.
 */
#include "widgets/window/chat_keys_view.h"

#include <QWidget>

const ChatKeysView *ChatKeysView::around(const QWidget *widget)
{
    for (const QWidget *p = widget ? widget->parentWidget() : nullptr; p && !p->isWindow(); p = p->parentWidget())
        if (auto *view = dynamic_cast<const ChatKeysView *>(p))
            return view;
    return nullptr;
}
