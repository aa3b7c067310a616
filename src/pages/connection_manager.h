#pragma once

#include "foundation/observable.h"
#include "widgets/controls/tabbar_widget.h"
#include "base/task.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

class ChatPage;
class DesktopTab;
class FileTransferLogPage;
class ManagerKeyboard;
class QStackedWidget;
class ServerModel;
class ChatModel;
class WindowContext;

// The content of the connection-manager window: "Waiting" under a small title bar while no
// connection is listed, else one tab per connection with its card on the right and, when the
// window is widened to 700, the side page (chat or transfer log) on the left.
class ConnectionManager : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionManager(WindowContext &window, QWidget *parent = nullptr);
    ~ConnectionManager() override;

    ObservableBool cardBlock{false};
    ObservableBool sidePageBlock{false};

    DesktopTab *tabs() const { return _tabs.data(); }
    QWidget *sidePage() const { return _sideHolder.data(); }
    bool waiting() const;
    // The clock (steady milliseconds) that times the moments after the window was moved; tests
    // step their own.
    void setClock(std::function<qint64()> clock);
    // The tab selection (the controller's selection callback).
    void onTabSelected(const QString &key);
    // The user's close, from the caption's button or from outside (the window manager's close,
    // Alt+F4, a task bar): asks before every connection goes when the close rules say so, then
    // closes the window. Answers whether it closes; a close asked while the question is up
    // brings the question forward and is answered no.
    Task<bool> handleWindowCloseButton();

    // The widths of the card area and the side page for a window width.
    static QPair<int, int> layoutWidths(int windowWidth);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildTitleBar();
    QWidget *buildTabbedView();
    QWidget *buildPageView(QWidget *pages);
    void refresh();
    // The window's title names the client of the selected tab, at every change of the tabs (an
    // arrival selects its tab without the selection's callback).
    void followSelectedTitle();
    void buildSidePage();
    void closeWindow();
    // The window's keyboard policy (made at the first use, once the manager stands in its
    // window; none before).
    ManagerKeyboard *keyboard();
    // Whether a text field of the window holds the keyboard.
    bool textFieldHeld() const;
    // The program is about to move or grow the window: where it stands is remembered, unless
    // the user's click in the window just asked for it.
    void notePlacing();
    // Whether the time noted (none: -1) lies within the last moments of a move.
    bool lately(qint64 at) const;
    // The window's frame changed: a change that follows the program's request makes a press
    // aimed at what stood there before not taken for a while.
    void notePlace();
    // A press on the window, and the rest of it: true when it is not taken (aimed at what stood
    // there before the program moved or grew the window). Notes whether it chose an input.
    bool takeNoPress(QWidget *target, QEvent *event);
    void logTabPlaces();

    WindowContext &_window;
    ServerModel *_server;
    // When the user last typed a key into this window.
    QElapsedTimer _lastKey;
    ChatModel *_chat;
    QStackedWidget *_stack;
    QWidget *_waitingView;
    QPointer<DesktopTab> _tabs;
    QPointer<QWidget> _sideHolder;
    QPointer<QWidget> _sideContent;
    int _sideKind = 0; // 0 none, 1 chat, 2 transfer log
    bool _keyboardMade = false;
    // Where the window stood when the program last asked to move or grow it, where it stands;
    // when the program asked, when the window last moved after that.
    QRect _frameBefore;
    QRect _frameNow;
    qint64 _programAskedAt = -1;
    qint64 _programMovedAt = -1;
    // When the user last pressed or let go a button in the window (a press that was taken).
    qint64 _userClickedAt = -1;
    // Milliseconds of a steady clock.
    std::function<qint64()> _clock = [] {
        QElapsedTimer t;
        t.start();
        return t.msecsSinceReference();
    };
    bool _pressNotTaken = false;
    QString _loggedTabPlaces;
    // The client the title names, and the title given for it.
    QString _titledPeer;
    QString _title;
    QString _loggedSpots;
};
