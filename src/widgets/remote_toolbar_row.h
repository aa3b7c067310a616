#pragma once

#include "models/voice_call_status.h"

#include <QList>
#include <QRectF>
#include <QString>

class QPainter;
struct MonitorMiniature;

// The voice-call state of a session as the toolbar shows it.

// What decides the buttons of the toolbar's row, read from the session and the window.
struct ToolbarRowInputs {
    bool pinned = false;
    QString platform; // the peer's
    bool privacyModeActive = false;
    int displaysCount = 1;            // as the peer reports it
    int displays = 1;                 // entries of the display list
    bool showMonitorsToolbar = false; // user default "show_monitors_toolbar" is "Y"
    bool supportMultiUiSession = false;
    bool keyboard = true; // keyboard permission and not view-only
    VoiceCallStatus voiceCall = VoiceCallStatus::notStarted;
    bool recording = false;
    bool recordingPermitted = true;
};

enum class ToolbarButton {
    pin,
    mobileActions,
    monitor,    // one per display (its index in ToolbarRowItem::display)
    monitorAll, // all displays at once
    monitorMenu,
    control,
    display,
    keyboard,
    chat,
    voiceCallWaiting,
    voiceCall,
    record,
    close,
};

struct ToolbarRowItem {
    ToolbarButton button;
    int display = -1; // for ToolbarButton::monitor

    bool operator==(const ToolbarRowItem &) const = default;
};

// The row's buttons, left to right: pin, mobile actions (Android peers), the display chooser
// (several displays and no privacy mode: one button per display plus "all" when the user
// asked for them in the bar, else the chooser menu), control, display, keyboard (with the
// keyboard permission), chat, voice call (while one waits or runs), record (while recording
// or permitted) and close. The widget only renders this list.
QList<ToolbarRowItem> toolbarRowItems(const ToolbarRowInputs &in);

// How a monitor miniature marks the current display.
enum class MiniatureLook {
    onBlue, // the chosen display filled in the toolbar's blue
    dimmed, // the chosen display darkened (the chooser menu's button)
};

// Draws the miniature of all displays centred in `box` (32 high), each display numbered
// from 1; `current` is the shown display (-1: all).
void paintMonitorMiniature(QPainter &painter, const QRectF &box, const MonitorMiniature &mini, int current, MiniatureLook look);
