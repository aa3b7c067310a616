#pragma once

#include "foundation/id_text_editing_controller.h"
#include "foundation/observable.h"
#include "base/periodic_immediate.h"
#include "widgets/window/window_shown_poll.h"
#include "base/task.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class ConnectionPage;
class ServerModel;
class WindowContext;

// Which help card the home page shows; the first rule that applies wins.
enum class HomeHelpCard { none, update, error, install, upgrade, quit };
struct HomeHelpCardInputs {
    bool customClient = false;
    QString updateUrl;
    bool updateCardClosed = false;
    QString uriPrefix;
    QString serviceError;
    bool disableInstallation = false;
    bool installed = true;
    bool installedLowerVersion = false;
    bool incomingOnly = false;
};
HomeHelpCard chooseHomeHelpCard(const HomeHelpCardInputs &in);

// What the password field shows: the one-time password while it is in use, else "-".
// The one-time password is in use unless the approve mode is "click" or only the
// permanent password is accepted.
bool temporaryPasswordInUse(const QString &approveMode, const QString &verificationMethod);
QString shownPassword(bool serviceStopped, const QString &approveMode, const QString &verificationMethod, const QString &temporaryPassword);

// The home page of the main window: this computer's ID and one-time password with the
// service state and one help card on the left; the connection page on the right. While its
// window shows (not minimised, whichever page shows) it polls the core once a second.
class DesktopHomePage : public QWidget {
    Q_OBJECT
public:
    // The polls run on `clock` (none: the event loop's timers).
    explicit DesktopHomePage(WindowContext &window, QWidget *parent = nullptr, PollClock *clock = nullptr);
    ~DesktopHomePage() override;

    // One run of the poll: ID, service error, service option (and the password state).
    Task<void> poll();
    bool polling() const { return _poll && _poll->isActive(); }

    // The window's value of whether the service is stopped, which this page reads.
    const ObservableBool &serviceStopped() const;
    QString lastServiceError() const { return _lastServiceError; }
    HomeHelpCard shownHelpCard() const { return _shownCard; }
    ConnectionPage *connectionPage() const { return _connectionPage; }
    // The copy action of the ID and password fields (double click).
    void copyText(const QString &text);

    static constexpr int kPollIntervalMs = 1000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildLeftPane(QWidget *parent);
    QWidget *buildTip();
    QWidget *buildIDBoard();
    QWidget *buildPasswordBoard();
    void buildHelpCards();
    QWidget *buildInstallCard(const QString &title, const QString &content, const QString &button, std::function<void()> onPressed, bool closeButton);
    void refreshPassword();
    // Keeps what the page read of the service's state where the window's views find it.
    void setServiceStopped(bool stopped);
    bool passwordInUse() const;
    void scheduleWindowSizeUpdate();
    void updateWindowSize();
    void applyColors();

    WindowContext &_window;
    QPointer<WindowContext> _windowGuard;
    QString _lastServiceError;
    bool _updateCardClosed = false;
    HomeHelpCard _shownCard = HomeHelpCard::none;
    IDTextEditingController _serverId;
    // The window's server model: ID, one-time password and password options (none in a
    // window without a window-wide session object).
    QPointer<ServerModel> _server;
    QString _temporaryPassword;
    QString _approveMode;
    QString _verificationMethod;
    bool _outgoingOnly = false;
    bool _incomingOnly = false;
    QPointer<WindowShownPoll> _poll;
    ObservableBool _block{false};
    QWidget *_leftPane = nullptr;
    QLabel *_idField = nullptr;
    QLabel *_passwordField = nullptr;
    QWidget *_refreshButton = nullptr;
    QVBoxLayout *_helpCardArea = nullptr;
    ConnectionPage *_connectionPage = nullptr;
    QList<QLabel *> _mutedLabels;
};
