/*
 * Connects a remote page's toolbar with the chat model of its session. The model gets a builder
 * for the floating chat window, toolbar requests open the text chat, and voice-call status flows
 * back to the toolbar.
 */
#include "desktop/widgets/remote_chat_installer.h"

#include "desktop/pages/remote_page.h"
#include "desktop/widgets/draggable_chat_window.h"
#include "desktop/widgets/remote_toolbar.h"
#include "models/chat_model.h"
#include "models/model.h"

#include <QPointer>

void installRemoteChat(RemotePage *page, RemoteToolbar *toolbar)
{
    if (!page || !page->ffi())
        return;
    FFI *ffi = page->ffi();
    ChatModel *chat = ffi->chatModel();
    WindowContext *window = &page->windowContext();
    chat->setOverlayState(page->overlayState());
    // The builder is stored in the model it refers to, so it holds a guarded pointer.
    QPointer<ChatModel> model(chat);
    chat->chatWindowBuilder = [window, model](QWidget *overlay, const QPoint &position) -> QWidget * {
        if (!model)
            return nullptr;
        auto *w = new DraggableChatWindow(*window, model, position, overlay);
        return w;
    };
    const QString peerId = page->id();
    QPointer<FFI> session(ffi);
    QObject::connect(toolbar, &RemoteToolbar::textChatRequested, chat, [model, session, peerId](const QPoint &pos) {
        if (!model)
            return;
        model->changeCurrentKey(MessageKey{peerId, ChatModel::clientModeID});
        // The toolbar sends a null point when it finds no chat button; that becomes "no position".
        model->toggleChatOverlay(pos.isNull() ? std::nullopt : std::optional<QPoint>(pos));
    });
    QPointer<RemoteToolbar> bar(toolbar);
    QObject::connect(chat, &ChatModel::voiceCallStatusChanged, toolbar, [bar](VoiceCallStatus status) {
        if (bar)
            bar->setVoiceCallStatus(status);
    });
    // The signal reports later changes, so the present status is copied once here.
    toolbar->setVoiceCallStatus(chat->voiceCallStatus());
}
