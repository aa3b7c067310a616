#pragma once

#include <QString>

class QWidget;

// A view that holds a chat, as the keyboard monitor sees it: typed text leaves the program
// through its input, to the chat the view shows, and a press on its list of messages chooses
// the view as where the keys go. The chat's view implements it.
class ChatKeysView {
public:
    virtual ~ChatKeysView() = default;

    // The input that writes to the chat shown.
    virtual const QWidget *chatInput() const = 0;
    // The list of the chat's messages.
    virtual const QWidget *chatMessageList() const = 0;
    // The chat the input writes to now ("peer/connection"), or nothing when there is none.
    virtual QString inputChat() const = 0;

    // The chat view that holds `widget` inside its window (the nearest), or none.
    static const ChatKeysView *around(const QWidget *widget);
};
