#pragma once

#include "common/widgets/hover_action.h"

class WindowContext;

// The card-layout chooser: grid, tile or list, stored as "peer-card-ui-type".
class PeerViewDropdown : public HoverAction {
    Q_OBJECT
public:
    explicit PeerViewDropdown(WindowContext &window, QWidget *parent = nullptr);
    // Chooses a layout as a row of the menu does.
    void choose(int uiType);

private:
    WindowContext &_window;
    QPoint _anchor;
};

// The sort chooser: one of the four sort keys, stored as "peer-sorting". A stored key that
// is none of them is replaced by "Remote ID" when the chooser is made.
class PeerSortDropdown : public HoverAction {
    Q_OBJECT
public:
    explicit PeerSortDropdown(WindowContext &window, QWidget *parent = nullptr);
    void choose(const QString &key);

private:
    WindowContext &_window;
    QPoint _anchor;
};
