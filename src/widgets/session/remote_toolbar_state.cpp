/*
 * Keeps the toolbar's pinned and shown flags in step with two separate stores. The pin is read
 * once, in the constructor, from a JSON object in a local UI option, and is written back when
 * switchPin() flips it. The shown flag is the opposite of a toggle option of the session:
 * initShow() reads that option and switchShow() flips both.
 */
#include "widgets/session/remote_toolbar_state.h"

#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kMenubarState = QStringLiteral("remoteMenubarState");
const QString kCollapse = QStringLiteral("collapse_toolbar");
} // namespace

ToolbarState::ToolbarState(WindowContext &window, QObject *parent) : QObject(parent), _window(window)
{
    const QString text = _window.coreBridge().binding().getLocalUiOption(kMenubarState);
    // Nothing stored, or a stored null, leaves the pin at false without a log line.
    if (text.isEmpty() || text.trimmed() == QLatin1String("null"))
        return;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError) {
        debugPrint(QStringLiteral("Failed to decode toolbar state ") + err.errorString());
        return;
    }
    if (doc.isNull())
        return;
    if (!doc.isObject()) {
        debugPrint(QStringLiteral("Failed to decode toolbar state ") + QStringLiteral("not a map: ") + text);
        return;
    }
    const QJsonValue pin = doc.object().value(QStringLiteral("pin"));
    // A missing or null "pin" counts as unpinned. Another type, as in {"pin": 1}, is logged and
    // leaves the default.
    if (!pin.isUndefined() && !pin.isNull() && !pin.isBool()) {
        debugPrint(QStringLiteral("Failed to decode toolbar state ") + QStringLiteral("\"pin\" is not a bool"));
        return;
    }
    _pin.setValue(pin.toBool(false));
}

Task<void> ToolbarState::initShow(QPointer<Session> session)
{
    if (_showInitialized || _initPending || !session)
        co_return;
    // Set before the wait, so that a second call made during it returns at once instead of asking
    // the session again.
    _initPending = true;
    QPointer<ToolbarState> self(this);
    const std::optional<bool> collapsed = co_await whileAlive(self, session->bind().sessionGetToggleOption(session->sessionId, kCollapse));
    _initPending = false;
    // The option says collapsed, the flag says shown, hence the negation. No value counts as not
    // collapsed, so the toolbar is shown.
    show.setValue(!collapsed.value_or(false));
    _showInitialized = true;
}

void ToolbarState::switchShow(Session *session)
{
    // The option is toggled, not set, so it stays the opposite of show only if it was so before.
    // Without a session just the flag flips.
    if (session)
        runDetached(session->bind().sessionToggleOption(session->sessionId, kCollapse));
    show.setValue(!show.value());
}

Task<void> ToolbarState::switchPin()
{
    // The flag changes first because savePin() writes whatever _pin holds at that moment.
    _pin.setValue(!_pin.value());
    co_await savePin();
}

Task<void> ToolbarState::savePin()
{
    const QString text = QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("pin"), _pin.value()}}).toJson(QJsonDocument::Compact));
    co_await _window.coreBridge().binding().setLocalUiOption(kMenubarState, text);
}
