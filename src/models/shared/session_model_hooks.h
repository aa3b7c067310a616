#pragma once

#include "base/task.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

class PeerInfo;

// What a session's state and its event decoder hand on to the session's other models (the
// cursor, the canvas, the picture, input, quality, elevation, recording), which stand above
// them and read the state. The session that owns them all implements it and routes each call to
// the model that acts, at once: an event's effects keep their order, and are all done before
// the next event is decoded.
class SessionModelHooks {
public:
    virtual ~SessionModelHooks() = default;

    // An event named the peer's cursor: the one whose shape it brings, or the one shown now.
    virtual void cursorIdSeen(const QString &id) = 0;
    // A cursor's shape arrived ("cursor_data"); a malformed one throws EventError.
    virtual Task<void> cursorShapeReceived(QJsonObject event) = 0;
    // The peer shows the cursor last named.
    virtual void cursorShown() = 0;
    // The peer's pointer moved ("cursor_position"); a malformed position throws EventError.
    virtual void cursorMoved(const QJsonObject &event, const QString &peerId) = 0;

    // The top-left corner of the displays shown moved (in the peer's coordinates); with
    // `moveCursor` the cursor goes there too.
    virtual void displayOriginChanged(double x, double y, bool moveCursor) = 0;
    // The rectangle of the displays shown changed: the view's style follows.
    virtual void displaysRectChanged(bool refreshMousePos) = 0;
    // The peer's displays were synchronised: the scroll style follows.
    virtual void displaysSynced() = 0;
    // The picture is drawn as a texture from now on, or no more.
    virtual void textureRenderChosen(bool useTexture) = 0;

    // The peer information of a remote-desktop session was read (its displays and features).
    virtual void desktopPeerInfoRead(const PeerInfo &info) = 0;
    // The keyboard mode is to be read again (new peer information, or the option changed).
    virtual void keyboardModeChanged() = 0;
    // The input-source option changed.
    virtual void inputSourceChanged() = 0;
    // Whether the keys come from the interface's own input source ("Input source 2").
    virtual bool inputSourceIsUi() = 0;
    // The connection quality the peer reports ("update_quality_status").
    virtual void qualityStatusReceived(const QJsonObject &event) = 0;
    // The peer's portable service runs, or no more.
    virtual void portableServiceRunningChanged(bool running) = 0;
    // The session is being recorded, or no more.
    virtual void recordingChanged(bool recording) = 0;
};
