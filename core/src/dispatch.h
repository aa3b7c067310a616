#pragma once

#include "tessavon_wire.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tvcore {

enum class Kind { Async, Sync, Stream };
enum class ResultType { Void, Text, OptText, Bool, OptBool, Double, Int32, Int64, Size, StringList, OptInt32List, EventToUI };

// The decoded arguments of one call, in the export's order. The decoders take ownership of
// the records the interface passed and free them.
class Args {
public:
    void text(const char *name, wire_uint_8_list *list);
    void optText(const char *name, wire_uint_8_list *list);
    void sessionId(const char *name, wire_uint_8_list *list);
    void bytes(const char *name, wire_uint_8_list *list);
    void stringList(const char *name, wire_StringList *list);
    void int32List(const char *name, wire_int_32_list *list);
    void boolean(const char *name, bool value);
    void int32(const char *name, int32_t value);
    void size(const char *name, uintptr_t value);
    void u64(const char *name, uint64_t value);

    bool has(const char *name) const;
    QString str(const char *name) const;                 // text (or "" when absent)
    // A text as its UTF-8 bytes. Long texts (caches of many megabytes) are kept undecoded
    // until asked for, so that the caller's thread only copies them; a worker decodes them.
    QByteArray utf8(const char *name) const;
    std::optional<QString> optStr(const char *name) const;
    QString sid(const char *name) const;                 // session id as 36-character text
    QUuid uuid(const char *name) const;
    QByteArray raw(const char *name) const;
    QStringList strings(const char *name) const;
    QList<int> ints(const char *name) const;
    bool flag(const char *name) const;
    int64_t num(const char *name) const;

    QJsonObject toJson() const; // for the record of calls
private:
    const QVariant *find(const char *name) const;
    std::vector<std::pair<const char *, QVariant>> _args;
};

struct Call {
    Call(const char *n, Kind k, ResultType r, int64_t p) : name(n), kind(k), result(r), port(p) {}
    const char *name;
    Kind kind;
    ResultType result;
    int64_t port;
    Args args;
};

// The answer to one call. Copies share one state. An async call that was never answered is
// answered with its result type's default when the last copy goes away, so every async
// call is answered exactly once; a stream whose last handle goes away is ended.
class Reply {
public:
    explicit Reply(const Call &call);

    void ok(const QJsonValue &payload = QJsonValue());
    // The same for a text already encoded as UTF-8 (a long listing), handed on as it is.
    void okText(const QByteArray &utf8);
    void fail(const QString &code, const QString &message, const QJsonValue &details = QJsonValue());
    // Streams: one item; false when the interface closed the port.
    bool item(const QJsonValue &payload);
    // Streams: one item that is a text already encoded as UTF-8, handed on as it is.
    bool itemText(const QByteArray &utf8);
    // Event streams: one event (the item [0, text]) whose text is already UTF-8, handed on
    // as it is (a large event is not copied through JSON values twice).
    bool eventText(const QByteArray &utf8);
    // Streams: the end message [2].
    void end();

    bool answered() const;
    int64_t port() const;
    Kind kind() const;

    struct State;
    std::shared_ptr<State> state() const { return _state; }

private:
    std::shared_ptr<State> _state;
};

using Handler = std::function<void(const Call &, Reply)>;

// Registers handlers by operation name; returns true so that it can initialise a static.
bool registerHandlers(std::initializer_list<std::pair<const char *, Handler>> handlers);

// Called by the generated exports.
void dispatch(Call &&call);
WireSyncReturn *dispatchSync(Call &&call);

// Posts a raw message (any JSON) to a port; false when nobody listens there.
bool postRaw(int64_t port, const QJsonValue &message, ResultType payloadType = ResultType::Void);

// The default payload of a result type ("" for texts, false, 0, [] or null).
QJsonValue defaultPayload(ResultType type);

// The record of calls and the test overrides.
void recordCall(const Call &call);
QJsonArray recordedCalls();
void clearRecordedCalls();
// Calls per operation name since the last clear (TESSAVON_TEST_COUNT_CALLS=1 only).
QJsonObject callCounts();
// Starts or stops the record (stopping drops it); at most `limit` of the newest calls are kept.
void setCallRecording(bool on, int limit);
void setOverride(const QString &op, std::optional<QJsonValue> raw, int times);
void setHold(const QString &op, bool hold);
// Whether a test holds the operation's answers back (work queued for it waits as well).
bool isHeld(const QString &op);
// Whether a test holds anything at all (a check without a lock, for a loop that asks often).
bool anyHeld();
void resetTestState();

// Builds a message object from JSON; numbers that are whole become integers unless the
// payload is a double. Free with freeObject.
TessavonObject *buildObject(const QJsonValue &value, bool numbersAsDouble = false);
void freeObject(TessavonObject *object);

} // namespace tvcore
