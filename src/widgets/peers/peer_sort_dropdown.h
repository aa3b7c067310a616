#pragma once

#include "widgets/controls/hover_action.h"

class WindowContext;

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
