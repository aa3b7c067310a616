#pragma once

// The drop-down menus of the remote toolbar's buttons, filled from the session's state when
// opened. They know the toolbar only through what it hands them here.

#include "models/session/toolbar_menus.h"
#include "base/task.h"

#include <QPointer>
#include <functional>

#include <qcoro/qcorotask.h>

class QMenu;
class QWidget;

struct ToolbarMenuSource {
    MenuEnv env;
    // The toolbar: the menus' actions end with it.
    QPointer<QWidget> owner;
    // The display the session shows now.
    int currentDisplay = 0;
    // A monitor button of the monitor menu was pressed.
    std::function<void(int index)> onMonitorPressed;
    // "Text chat": show or hide the floating chat window.
    std::function<void()> textChat;
    // The window can take the remote display's size; take it.
    std::function<bool()> windowCanBeAdjusted;
    std::function<Task<void>()> adjustWindow;
};

Task<void> fillControlMenu(QMenu *menu, ToolbarMenuSource src);
Task<void> fillDisplayMenu(QMenu *menu, ToolbarMenuSource src);
Task<void> fillKeyboardMenu(QMenu *menu, ToolbarMenuSource src);
void fillChatMenu(QMenu *menu, const ToolbarMenuSource &src);
void fillVoiceCallMenu(QMenu *menu, const ToolbarMenuSource &src);
void fillMonitorMenu(QMenu *menu, const ToolbarMenuSource &src);
void fillResolutionMenu(QMenu *menu, const ToolbarMenuSource &src);
