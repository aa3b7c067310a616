#pragma once

#include <memory>

class QObject;
class WindowContext;
class WindowRoot;
struct WindowServices;

// The layers below the widgets never call up into them by name: what they need of a view
// (a dialog to show, a toast to draw, a page to tell) is handed down to them from here.
//
// The program's services: what every window's lower layers show through the views above
// them (the session's dialogs, a log-out's waiting dialog, toasts, the application's look, a
// language switch over the widgets, the remote page's toolbar). Built once at start-up and
// handed to each window's context as the window is made.
std::shared_ptr<const WindowServices> makeProgramServices();

// Per window: `root` shows the whole window anew on a language switch, for as long as it
// lives (see WindowRoot).
void wireWindowRoot(WindowContext &window, QObject *rootObject, WindowRoot *root);
template <class Root>
void wireWindowRoot(WindowContext &window, Root *root)
{
    wireWindowRoot(window, root, root);
}
