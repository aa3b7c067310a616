/*
 * Ties a session's chat model to the remote page's overlay and to the toolbar. The model gets
 * hooks that open and close its floating window on the overlay; the toolbar's request picks the
 * peer's conversation and toggles that window, and the voice call status goes back to the toolbar.
 */
#include "pages/remote_chat_installer.h"

#include "foundation/blockable_overlay_state.h"
#include "pages/remote_page.h"
#include "widgets/chat/draggable_chat_window.h"
#include "widgets/session/remote_toolbar.h"
#include "models/session/chat_model.h"
#include "models/session/session.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

// The floating chat window of a session lives on the remote page's overlay.
class RemoteChatWindowHooks : public ChatWindowHooks {
public:
    // The window is a plain pointer and has to outlive the hooks; the model may go first.
    RemoteChatWindowHooks(WindowContext *window, QPointer<ChatModel> model) : _window(window), _model(std::move(model)) {}

    // Returns null when the model or its overlay is gone.
    QObject *open(const QPoint &position) override
    {
        QWidget *overlay = _model && _model->overlayState() ? qobject_cast<QWidget *>(_model->overlayState()->key()) : nullptr;
        if (!overlay)
            return nullptr;
        // A first place that is whole inside the overlay (a stored place wins over it).
        const QPoint inside(std::clamp(position.x(), 0, std::max(0, overlay->width() - DraggableChatWindow::kWidth)),
                            std::clamp(position.y(), 0, std::max(0, overlay->height() - DraggableChatWindow::kHeight)));
        auto *entry = new DraggableChatWindow(*_window, _model, inside, overlay);
        markOverlayEntry(entry);
        entry->show();
        entry->raise();
        return entry;
    }

    void close(QObject *window) override
    {
        // Hidden at once, since deleteLater acts only when the event loop runs again.
        if (auto *entry = qobject_cast<QWidget *>(window))
            entry->hide();
        window->deleteLater();
    }

private:
    WindowContext *_window;
    QPointer<ChatModel> _model;
};

} // namespace

// Does nothing without a page or session; the toolbar must not be null.
void installRemoteChat(RemotePage *page, RemoteToolbar *toolbar)
{
    if (!page || !page->session())
        return;
    Session *session = page->session();
    ChatModel *chat = session->chatModel();
    WindowContext *window = &page->windowContext();
    // The hooks' open finds the parent of the chat window through this state.
    chat->setOverlayState(page->overlayState());
    QPointer<ChatModel> model(chat);
    chat->setChatWindowHooks(std::make_unique<RemoteChatWindowHooks>(window, model));
    const QString peerId = page->id();
    QPointer<Session> sessionGuard(session);
    QPointer<RemotePage> pageGuard(page);
    QObject::connect(toolbar, &RemoteToolbar::textChatRequested, chat, [model, sessionGuard, peerId, pageGuard](const QPoint &pos) {
        if (!model)
            return;
        model->changeCurrentKey(MessageKey{peerId, ChatModel::clientModeID});
        // The toolbar tells a place in its window; the chat window lives on the page's overlay.
        std::optional<QPoint> at;
        // A null point, (0, 0), means no place was given. With the overlay 40 pixels below the
        // window's top, (100, 60) becomes (100, 20).
        if (!pos.isNull()) {
            QWidget *overlay = pageGuard && pageGuard->overlayState() ? qobject_cast<QWidget *>(pageGuard->overlayState()->key()) : nullptr;
            at = overlay ? overlay->mapFrom(overlay->window(), pos) : pos;
        }
        model->toggleChatOverlay(at);
    });
    QPointer<RemoteToolbar> bar(toolbar);
    QObject::connect(chat, &ChatModel::voiceCallStatusChanged, toolbar, [bar](VoiceCallStatus status) {
        if (bar)
            bar->setVoiceCallStatus(status);
    });
    // The signal tells only of later changes, so the present status is passed on once here.
    toolbar->setVoiceCallStatus(chat->voiceCallStatus());
}
