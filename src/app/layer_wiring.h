#pragma once

class QObject;
class WindowContext;
class WindowRoot;

// The layers below the widgets never call up into them by name: what they need of a view
// (a dialog to show, a page to tell) is handed down to them from here, at start-up.
//
// The process-wide part: every session object gets what shows its dialogs, and a log-out
// its waiting dialog. Called by each window kind's start-up before anything of the window
// is built, and by the tests that drive those dialogs without starting a window kind;
// calling it again changes nothing.
void wireLayers();

// Per window: `root` shows the whole window anew on a language switch, for as long as it
// lives (see WindowRoot).
void wireWindowRoot(WindowContext &window, QObject *rootObject, WindowRoot *root);
template <class Root>
void wireWindowRoot(WindowContext &window, Root *root)
{
    wireWindowRoot(window, root, root);
}
