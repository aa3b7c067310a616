#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>

class FFI;

// Shows the dialogs the session model asks for on the session's dialog manager: message
// boxes with their automatic reconnect, the credential and state dialogs, the relay hint and
// the box that waits for the first image.
class SessionDialogRouter : public QObject {
    Q_OBJECT
public:
    explicit SessionDialogRouter(FFI *ffi);

    void show(const QString &kind, const QJsonObject &args);
    void showRelayHintDialog(const QString &type, const QString &title, const QString &text, bool showHint);
    void showWaitingForImage(const QString &type, const QString &title, const QString &text);

private:
    QPointer<FFI> _ffi;
};
