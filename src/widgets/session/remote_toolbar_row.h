#pragma once

#include "models/session/voice_call_status.h"

#include <QLayout>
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

// Lays the row's buttons side by side at their own sizes. In a window too narrow for them all
// (one narrowed beside the connection manager's column, at a large scale), they go on as many
// lines as they need, each line centred, instead of being pressed over each other.
class ToolbarRowLayout : public QLayout {
public:
    explicit ToolbarRowLayout(QWidget *parent = nullptr) : QLayout(parent) {}
    ~ToolbarRowLayout() override;

    void addItem(QLayoutItem *item) override { _items << item; }
    int count() const override { return int(_items.size()); }
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // All on one line.
    QSize sizeHint() const override;
    // The widest button, on a line of its own.
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // The shown items, line by line, as they fit in `width`.
    QList<QList<QLayoutItem *>> lines(int width) const;
    int lineHeight(const QList<QLayoutItem *> &line) const;
    int lineWidth(const QList<QLayoutItem *> &line) const;

    QList<QLayoutItem *> _items;
};
