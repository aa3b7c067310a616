#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class OverlayDialogManager;
class WindowContext;

// The secret of an authenticator link ("secret=" up to the next "&"), or none.
std::optional<QString> secretOfAuthenticatorUrl(const QString &url);

// The QR code of a text as a black-on-white image, one pixel per module plus a quiet zone
// of four modules; a null image when the text cannot be encoded.
QImage qrCodeImage(const QString &text);

// The deletion request for trusted devices: a JSON array of byte arrays.
QString trustedDeviceRemovalJson(const QList<QByteArray> &hwids);

// Turns two-factor authentication off (at once) or starts setting it up (the dialog with
// the QR code and the code check); callback runs once the state changed.
Task<void> change2fa(WindowContext &window, std::function<void()> callback);

// Turns the Telegram bot off (at once) or asks for its token and has the core check it.
Task<void> changeBot(WindowContext &window, std::function<void()> callback);

// Lists the trusted devices and deletes the selected ones after a confirmation.
Task<void> manageTrustedDeviceDialog(WindowContext &window);

// A plain confirmation (no title): OK closes and then runs onSubmit.
void commonConfirmDialog(OverlayDialogManager &manager, const QString &text, std::function<void()> onSubmit);
