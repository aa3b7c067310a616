#pragma once

#include "widgets/controls/hover_action.h"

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
