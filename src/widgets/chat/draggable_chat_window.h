#pragma once

#include "widgets/session/overlay.h"

#include <QPointer>

class ChatModel;
class ChatPage;
class QLabel;

// The floating chat window of a remote session: a caption ("Chat", dimmed while the remote
// view has the input back, and a close button) over the session's chat page. Dragged by its
// caption; its place is remembered in "draggablePositionChat".
class DraggableChatWindow : public Draggable {
    Q_OBJECT
public:
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 350;

    DraggableChatWindow(WindowContext &window, ChatModel *chatModel, QPoint chatInitPos, QWidget *parent);
    ~DraggableChatWindow() override;

    ChatPage *chatPage() const { return _page; }
    QLabel *title() const { return _title; }
    double titleOpacity() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyActive(bool active);

    QPointer<ChatModel> _chatModel;
    ChatPage *_page = nullptr;
    QLabel *_title = nullptr;
    QLabel *_icon = nullptr;
};
