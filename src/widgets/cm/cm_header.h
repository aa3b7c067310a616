#pragma once

#include "models/cm/client.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;
class WindowContext;

// The top of a connection card: the controlling side's initial, name, peer id, state and
// connected time, and the button that opens or closes the side page (chat or transfer log).
// The connected time counts every second while the connection is accepted and up, also while
// the card's tab is not shown; it is kept by the server model, so a card built again for the
// same connection (a reload of the list) goes on from where the last one was.
class CmHeader : public QWidget {
    Q_OBJECT
public:
    CmHeader(WindowContext &window, const Client &client, QWidget *parent = nullptr);

    // Shows the current record of the connection.
    void setClient(const Client &client);
    int connectedSeconds() const { return _connectedSeconds; }
    QString stateText() const;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    // The state line alone (the connected time ticks every second).
    void refreshState();
    // The state words, translated once per card and again on a language change.
    void translateTexts();

    WindowContext &_window;
    Client _client;
    int _connectedSeconds = 0;
    QString _requestText;
    QString _connectedText;
    QString _disconnectedText;
    QTimer _timer;
    bool _firstShown = false;
    // Shown and its window not minimised: only then is the state line set every second.
    bool onScreen() const;
    bool _stateStale = false;
    QPointer<QWidget> _watchedWindow;
    QLabel *_avatar;
    QLabel *_name;
    QLabel *_peerId;
    QLabel *_state;
    QToolButton *_sideButton;
};
