#pragma once

#include "bridge_calls.h"

#include <QTimer>
#include <optional>
#include <type_traits>

// One of the core's streams (the global event stream, a session's stream). Nothing happens
// until listen(): it opens a port that stays open and calls the export. Every success message
// is one item; [2] ends the stream, a failure or an unknown action ends it with an error.
// cancel() closes the port. Callbacks run on the receiver's thread while the receiver lives.
template <class T>
class BridgeStream {
public:
    using Parser = T (*)(const WireValue &);
    using ItemFn = std::function<void(const T &)>;
    using ErrorFn = std::function<void(const BridgeError &)>;
    using DoneFn = std::function<void()>;

    BridgeStream() = default;
    BridgeStream(const OperationDescriptor &op, std::function<void(int64_t)> invoke, Parser parse) : _state(std::make_shared<State>())
    {
        _state->op = &op;
        _state->invoke = std::move(invoke);
        _state->parse = parse;
    }

    bool isValid() const { return bool(_state); }
    bool isListening() const { return _state && _state->port != 0; }
    bool isDone() const { return _state && _state->done; }

    void listen(QObject *receiver, ItemFn onItem, ErrorFn onError = {}, DoneFn onDone = {})
    {
        if (!_state || _state->listened) {
            qCWarning(lcBridge) << "a stream can be listened to once";
            return;
        }
        auto state = _state;
        state->listened = true;
        state->onItem = std::move(onItem);
        state->onError = std::move(onError);
        state->onDone = std::move(onDone);
        std::weak_ptr<State> weak = state;
        // A stream of UTF-8 items keeps its texts as the core wrote them: no UTF-16 copy is made.
        constexpr WireValue::Texts texts = std::is_same_v<T, QByteArray> ? WireValue::Texts::Utf8 : WireValue::Texts::Utf16;
        state->port = BridgeRuntime::instance().openPort(
            bridge::defaultContext(receiver),
            [weak](int64_t, const WireValue &m) {
                if (auto s = weak.lock())
                    receive(s, m);
            },
            {}, texts);
        try {
            state->invoke(state->port);
        } catch (const BridgeError &e) {
            // Delivered on a later turn, like every other outcome of the stream.
            QTimer::singleShot(0, bridge::defaultContext(receiver), [state, e] { finish(state, &e); });
        }
    }

    void cancel()
    {
        if (_state)
            close(_state);
    }

private:
    struct State {
        const OperationDescriptor *op = nullptr;
        std::function<void(int64_t)> invoke;
        Parser parse = nullptr;
        ItemFn onItem;
        ErrorFn onError;
        DoneFn onDone;
        int64_t port = 0;
        bool listened = false;
        bool done = false;
    };

    static void close(const std::shared_ptr<State> &s)
    {
        if (s->port)
            BridgeRuntime::instance().closePort(s->port);
        s->port = 0;
        s->done = true;
    }

    static void finish(const std::shared_ptr<State> &s, const BridgeError *error)
    {
        if (s->done)
            return;
        close(s);
        if (error) {
            bridge::logFailure(*s->op, std::make_exception_ptr(*error));
            if (s->onError)
                s->onError(*error);
        } else if (s->onDone) {
            s->onDone();
        }
    }

    static void receive(const std::shared_ptr<State> &s, const WireValue &message)
    {
        if (s->done)
            return;
        const WireValue action = message.at(0);
        if (message.isList() && action.isInt() && action.toInt() == 2) {
            finish(s, nullptr);
            return;
        }
        WireValue payload;
        try {
            payload = bridge::successPayload(*s->op, message);
        } catch (const BridgeError &e) {
            finish(s, &e);
            return;
        }
        std::optional<T> item;
        try {
            item = s->parse(payload);
        } catch (const bridge::DecodeError &e) {
            // One malformed item is dropped; the stream (and every later event on it) goes on.
            bridge::logFailure(*s->op, std::make_exception_ptr(bridge::decodeFailure(*s->op, e)));
            return;
        }
        if (s->onItem)
            s->onItem(*item);
    }

    std::shared_ptr<State> _state;
};
