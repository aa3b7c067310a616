#include "pages/remote_chat_installer.h"

#include "foundation/blockable_overlay_state.h"
#include "pages/remote_page.h"
#include "widgets/draggable_chat_window.h"
#include "widgets/remote_toolbar.h"
#include "models/chat_model.h"
#include "models/ffi.h"

#include <QPointer>

#include <algorithm>

void installRemoteChat(RemotePage *page, RemoteToolbar *toolbar)
{
    if (!page || !page->ffi())
        return;
    FFI *ffi = page->ffi();
    ChatModel *chat = ffi->chatModel();
    WindowContext *window = &page->windowContext();
    chat->setOverlayState(page->overlayState());
    QPointer<ChatModel> model(chat);
    chat->chatWindowBuilder = [window, model](QWidget *overlay, const QPoint &position) -> QWidget * {
        if (!model)
            return nullptr;
        // A first place that is whole inside the overlay (a stored place wins over it).
        const QPoint inside(std::clamp(position.x(), 0, std::max(0, overlay->width() - DraggableChatWindow::kWidth)),
                            std::clamp(position.y(), 0, std::max(0, overlay->height() - DraggableChatWindow::kHeight)));
        auto *w = new DraggableChatWindow(*window, model, inside, overlay);
        return w;
    };
    const QString peerId = page->id();
    QPointer<FFI> session(ffi);
    QPointer<RemotePage> pageGuard(page);
    QObject::connect(toolbar, &RemoteToolbar::textChatRequested, chat, [model, session, peerId, pageGuard](const QPoint &pos) {
        if (!model)
            return;
        model->changeCurrentKey(MessageKey{peerId, ChatModel::clientModeID});
        // The toolbar tells a place in its window; the chat window lives on the page's overlay.
        std::optional<QPoint> at;
        if (!pos.isNull()) {
            QWidget *overlay = pageGuard && pageGuard->overlayState() ? pageGuard->overlayState()->key() : nullptr;
            at = overlay ? overlay->mapFrom(overlay->window(), pos) : pos;
        }
        model->toggleChatOverlay(at);
    });
    QPointer<RemoteToolbar> bar(toolbar);
    QObject::connect(chat, &ChatModel::voiceCallStatusChanged, toolbar, [bar](VoiceCallStatus status) {
        if (bar)
            bar->setVoiceCallStatus(status);
    });
    toolbar->setVoiceCallStatus(chat->voiceCallStatus());
}
