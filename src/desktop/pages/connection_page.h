#pragma once

#include "common/formatter.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

class QFrame;
class QLineEdit;
class QAbstractButton;
class QVBoxLayout;
class HostWindow;
class WindowContext;
class OnlineStatusWidget;

// The fields of a known peer that the ID field's suggestions read.
struct SuggestionPeer {
    QString id;
    QString username;
    QString hostname;
    QString alias;
    bool operator==(const SuggestionPeer &) const = default;
};

// The suggestions for what is typed: none for an empty text; once peers are known, those
// whose id, user name, host name or alias contains the query (lower-cased; a number is
// compared without its spaces), in the known order; before that one empty placeholder, so
// that the box opens with a loading indicator.
QList<SuggestionPeer> idSuggestions(const QString &text, const QList<SuggestionPeer> &peers, bool peersKnown);
// The height of the suggestion box for a number of suggestions.
int suggestionBoxHeight(int count);

// The known peers for the suggestions: the recent peers the core holds, loaded once on
// demand. The full merge of recent, discovered, address-book and group peers belongs to
// the peer lists; this asks only for what the connect box needs to be useful.
class ConnectionPeerLoader : public QObject {
    Q_OBJECT
public:
    explicit ConnectionPeerLoader(WindowContext &window, QObject *parent = nullptr);
    const QList<SuggestionPeer> &peers() const { return _peers; }
    bool isPeersLoading() const { return _loading; }
    bool isPeersLoaded() const { return _loaded; }
    QCoro::Task<void> getAllPeers();
    // Parses the core's list of peer records (a JSON array of objects).
    static QList<SuggestionPeer> parsePeers(const QString &json);

signals:
    void changed();

private:
    WindowContext &_window;
    QList<SuggestionPeer> _peers;
    bool _loading = false;
    bool _loaded = false;
};

// The right pane of the home page: the peer-ID entry with suggestions and the Connect and
// Transfer buttons, the peer lists below, and the service status line at the bottom.
class ConnectionPage : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionPage(WindowContext &window, QWidget *parent = nullptr);
    ~ConnectionPage() override;

    // How a connection is opened: the peer id (without spaces) and whether it is a file
    // transfer.
    using ConnectFunction = std::function<void(const QString &id, bool isFileTransfer)>;
    void setConnectFunction(ConnectFunction connect) { _connect = std::move(connect); }

    void onConnect(bool isFileTransfer = false);
    IDTextEditingController &idController() { return _idController; }
    QLineEdit *idField() const { return _field; }
    const QList<SuggestionPeer> &suggestions() const { return _suggestions; }
    ConnectionPeerLoader &peerLoader() { return *_loader; }
    QFrame *suggestionBox() const { return _box; }
    OnlineStatusWidget *statusLine() const { return _status; }

    // Takes a suggestion: the field shows its id and gives up the focus.
    void selectSuggestion(const SuggestionPeer &peer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildRemoteIDTextField();
    void onFieldEdited();
    void onControllerChanged(const QString &text);
    void onFocusChanged(bool focused);
    void updateSuggestions();
    void showSuggestionBox();
    void hideSuggestionBox();
    void placeSuggestionBox();
    QCoro::Task<void> loadLastRemoteId();
    void listenToWindow(HostWindow *host);
    void applyColors();

    WindowContext &_window;
    QPointer<WindowContext> _windowGuard;
    IDTextEditingController _idController;
    QLineEdit *_field = nullptr;
    QWidget *_idBox = nullptr;
    QAbstractButton *_connectButton = nullptr;
    QAbstractButton *_transferButton = nullptr;
    OnlineStatusWidget *_status = nullptr;
    ConnectionPeerLoader *_loader = nullptr;
    QList<SuggestionPeer> _suggestions;
    QPointer<QFrame> _box;
    QPointer<HostWindow> _host;
    bool _minimized = false;
    ConnectFunction _connect;
};
