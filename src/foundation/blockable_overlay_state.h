#pragma once

#include <functional>

#include "foundation/observable.h"
#include "foundation/overlay_key_state.h"

class OverlayDialogManager;

// The overlay of a page whose pointer input can be blocked while a floating window (the
// chat window) is shown: the first press outside that window only lifts the block.
class BlockableOverlayState : public OverlayKeyState {
    Q_OBJECT
public:
    explicit BlockableOverlayState(QObject *parent = nullptr) : OverlayKeyState(parent) {}

    ObservableBool &middleBlocked() { return _middleBlocked; }
    bool isMiddleBlocked() const { return _middleBlocked.value(); }
    void setMiddleBlocked(bool blocked) { _middleBlocked.setValue(blocked); }
    void addMiddleBlockedListener(QObject *context, std::function<void(bool)> listener)
    {
        connect(&_middleBlocked, &ObservableBool::changed, context, std::move(listener));
    }

    std::function<void()> onMiddleBlockedClick;

    // Makes this overlay the target of the session's dialogs; a press on the blocking layer
    // lifts the block. (The session object also hands it to its chat model.)
    void applyToDialogManager(OverlayDialogManager &dialogManager);

private:
    ObservableBool _middleBlocked{false};
};

// Marks a view of an overlay (a dialog, a floating chat) that stays above the overlay's
// blocking layer; the overlay asks isOverlayEntry.
void markOverlayEntry(QObject *view);
bool isOverlayEntry(const QObject *view);
