#pragma once

#include "widgets/session/open_session.h"
#include "foundation/id_text_editing_controller.h"
#include "models/peers/peer.h"
#include "base/task.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

class QFrame;
class SheetBackgroundFrame;
class QLineEdit;
class QAbstractButton;
class QVBoxLayout;
class HostWindow;
class WindowContext;
class OnlineStatusWidget;
class AllPeersLoader;
class AutocompletePeerList;
class PeerTabPage;
class QTimer;

// The fields of a known peer that the ID field's suggestions read.
struct SuggestionPeer {
    QString id;
    QString username;
    QString hostname;
    QString alias;
    bool operator==(const SuggestionPeer &) const = default;
};

// The lower-cased query of a typed text (a number without its spaces) and whether a peer's
// fields contain it.
QString suggestionQuery(const QString &text);
bool suggestionMatches(const QString &id, const QString &username, const QString &hostname, const QString &alias, const QString &query);
// The suggestions for what is typed: none for an empty text; once peers are known, those
// whose id, user name, host name or alias contains the query (lower-cased; a number is
// compared without its spaces), in the known order; before that one empty placeholder, so
// that the box opens with a loading indicator.
QList<SuggestionPeer> idSuggestions(const QString &text, const QList<SuggestionPeer> &peers, bool peersKnown);
// The same rule over the window's merged peer records (the placeholder is an empty record).
PeerList idSuggestions(const QString &text, const PeerList &peers, bool peersKnown);
// The height of the suggestion box for a number of suggestions.
int suggestionBoxHeight(int count);

// The right pane of the home page: the peer-ID entry with suggestions and the Connect and
// Transfer buttons, the peer lists below, and the service status line at the bottom.
// While it lives it is its window's ConnectingIdView: a session opened from anywhere in the
// window shows its peer ID in the entry.
class ConnectionPage : public QWidget, public ConnectingIdView {
    Q_OBJECT
public:
    explicit ConnectionPage(WindowContext &window, QWidget *parent = nullptr);
    ~ConnectionPage() override;

    void showConnectingId(const QString &id) override;

    // How a connection is opened: the peer id (without spaces) and whether it is a file
    // transfer.
    using ConnectFunction = std::function<void(const QString &id, bool isFileTransfer)>;
    void setConnectFunction(ConnectFunction connect) { _connect = std::move(connect); }

    void onConnect(bool isFileTransfer = false);
    IDTextEditingController &idController() { return _idController; }
    QLineEdit *idField() const { return _field; }
    const PeerList &suggestions() const { return _suggestions; }
    AllPeersLoader &peerLoader() { return *_loader; }
    PeerTabPage *peerTabPage() const { return _peerTabPage; }
    QFrame *suggestionBox() const { return _box; }
    // The scrolling rows of the box (null before it first opened).
    AutocompletePeerList *suggestionList() const { return _list; }
    // The suggestions for the field's text are still being gathered (a long list is searched
    // in slices; those found so far are shown).
    bool isSearchingSuggestions() const { return _filter.running; }
    OnlineStatusWidget *statusLine() const { return _status; }

    // Takes a suggestion: the field shows its id and gives up the focus.
    void selectSuggestion(const PeerPtr &peer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildRemoteIDTextField();
    void onFieldEdited();
    void onControllerChanged(const QString &text);
    // `selectText`: the field gained the focus within its window (not by the window coming
    // back to the front), and its whole text is selected.
    void onFocusChanged(bool focused, bool selectText = false);
    // newList: the loader's merge has just ended in this turn (a long list is then searched
    // from the next turn on; a keystroke is answered at once).
    void updateSuggestions(bool newList = false);
    void runFilterSlice();
    // Shows the suggestions found so far: `first` of this search, `done` when it ended.
    void showFilterResult(bool first, bool done);
    void showSuggestionBox();
    void hideSuggestionBox();
    void placeSuggestionBox();
    Task<void> loadLastRemoteId();
    // The field's text was put there by the program: it is an old ID from now on.
    void holdOldId();
    void listenToWindow(HostWindow *host);
    void applyColors();
    void applyBoxColors();

    WindowContext &_window;
    QPointer<WindowContext> _windowGuard;
    IDTextEditingController _idController;
    QLineEdit *_field = nullptr;
    SheetBackgroundFrame *_idBox = nullptr;
    QAbstractButton *_connectButton = nullptr;
    QAbstractButton *_transferButton = nullptr;
    OnlineStatusWidget *_status = nullptr;
    AllPeersLoader *_loader = nullptr;
    PeerList _suggestions;
    // The search of the loader's peers for the field's text, in slices when they are many.
    struct Filter {
        bool running = false;
        QString query;
        PeerList source;
        qsizetype at = 0;
        PeerList found;
        bool shownOnce = false;
        // The same text searched again because a list came in: the row the arrow keys stand
        // on stays where it is.
        bool again = false;
        // The rows of the box hold the suggestions shown so far as a list of their own, and
        // the next matches are added to it.
        bool rowsFollow = false;
    } _filter;
    // The last completed search: a longer query that contains it only searches its result.
    QString _doneQuery;
    quint64 _doneGeneration = 0;
    quint64 _peersGeneration = 0;
    QTimer *_filterTimer = nullptr;
    AutocompletePeerList *_list = nullptr;
    QWidget *_spinner = nullptr;
    PeerTabPage *_peerTabPage = nullptr;
    QPointer<QFrame> _box;
    QPointer<QWidget> _boxShadow;
    QPointer<HostWindow> _host;
    bool _minimized = false;
    // The user typed in the field: the last remote ID, asked for at the start, no longer fills it.
    bool _editedByUser = false;
    // The field holds an ID the program put there or one already connected to, not one the
    // user is typing: the keyboard coming into the field selects it, so that the next ID typed
    // replaces it.
    bool _oldIdInField = false;
    // The keyboard came into the field to select its text, and the selection waits for the
    // next turn (after the press of a click that brought it) or the first key, whichever comes
    // first.
    bool _selectionDue = false;
    // The suggestions were asked for by the user's typing, and not closed since (Escape, a
    // pick, the field's focus leaving, a click outside): only then does the box show. A focus
    // given back to the field or a list that came in opens nothing by itself.
    bool _suggestionsAsked = false;
    ConnectFunction _connect;
};
