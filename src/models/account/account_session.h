#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

// One sign-in to the account server, as every request and pull of the account data carries it:
// the token it signed in with, and whether it has ended (a sign-out, a token the server refused,
// another user). A request of an ended sign-in is not sent and one under way is stopped; what
// comes back for it changes nothing and holds up nothing of the next sign-in.
//
// Copies share one state: ending any copy ends them all. A default-made session is none (nobody
// signed in) and counts as ended.
class AccountSession {
public:
    AccountSession() = default;
    static AccountSession begin(QString token)
    {
        AccountSession s;
        s._state = std::make_shared<State>();
        s._state->token = std::move(token);
        return s;
    }

    bool ended() const { return !_state || _state->ended.load(); }
    void end() const
    {
        if (_state)
            _state->ended = true;
    }
    // The token the sign-in was made with (empty for none).
    QString token() const { return _state ? _state->token : QString(); }
    // Answers true once the session has ended: what a request is given to stop by.
    std::function<bool()> endedCheck() const
    {
        return [state = _state] { return !state || state->ended.load(); };
    }

    friend bool operator==(const AccountSession &a, const AccountSession &b) { return a._state == b._state; }

private:
    struct State {
        QString token;
        std::atomic<bool> ended{false};
    };
    std::shared_ptr<State> _state;
};
