#pragma once

// A window's root view, which can show the whole window anew after a language switch (a
// wrapper that rebuilds its tree, or a page that hands the change to each of its widgets).
// The window's start-up registers it in the window's registry under this type for as long as
// it lives; a window without one gets the change handed down its own tree.
class WindowRoot {
public:
    virtual ~WindowRoot() = default;
    virtual void rebuildWindow() = 0;
};
