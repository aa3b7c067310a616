/*
 * Carries a call from an exported function to its handler and brings the answer back, as a posted
 * message for asynchronous calls and streams or as a returned object for synchronous ones. Args
 * takes over the wire records and frees them, dispatch or dispatchSync finds the handler by name,
 * and Reply answers through state shared by its copies. A posted answer is an array: [0, payload]
 * for a success or a stream item, [1, code, message, details] for a failure, [2] for the end of a
 * stream. Test hooks can record, count, script or hold back calls; atomic flags let the usual path
 * skip their lock. Nothing is delivered until store_runtime_post_cobject has set the post
 * function.
 */
#include "dispatch.h"

#include "core_log.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QStringEncoder>
#include <QVarLengthArray>
#include <QVariant>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>

// Keeps the symbol visible to the loading program even when the library is built with hidden
// visibility by default.
#define TV_EXPORT __attribute__((visibility("default")))

namespace tvcore {

namespace {

// Null until the interface hands its function over; posting before that gives false and the
// message is dropped.
std::atomic<TessavonPostObjectFn> g_post{nullptr};

// Whether any test hook is set: the steady path of a call (a poll several times a second in
// every window) then neither takes the test lock nor builds a name text. Updated under the
// test state's lock whenever a hook changes.
std::atomic<bool> g_overrides{false};
// Set while an operation is held; holdBack reads it before it takes the lock.
std::atomic<bool> g_holds{false};
// This flag and the next start false and take the environment's settings only when testState()
// first runs, so recordCall calls that before it reads them.
std::atomic<bool> g_recording{false};
std::atomic<bool> g_counting{false};

constexpr size_t kDefaultRecordLimit = 20000;

// Everything the test hooks share, guarded by its mutex. The atomics above only mirror it, so a
// decision made on a flag is checked again under the lock.
struct TestState {
    QMutex mutex;
    // The record of calls: off unless a test asks for it, and bounded (the newest are kept).
    bool recording = qEnvironmentVariableIntValue("TESSAVON_TEST_RECORD_CALLS") != 0;
    size_t recordLimit = kDefaultRecordLimit;
    std::deque<QJsonObject> calls;
    // Calls counted by operation name (the names are the exports' own texts).
    bool counting = qEnvironmentVariableIntValue("TESSAVON_TEST_COUNT_CALLS") != 0;
    QHash<QByteArray, qint64> counts;
    struct Override {
        // The whole message as the interface receives it, not only a payload: [0, payload] for an
        // asynchronous success, [payload, true] for a synchronous one.
        QJsonValue raw;
        int remaining; // < 0: until cleared
    };
    QHash<QString, Override> overrides;
    struct Held {
        int64_t port;
        QJsonValue message;
        ResultType type;
    };
    QHash<QString, std::deque<Held>> held; // op -> port messages held back
    // A released operation keeps its entry with the value false, so the value counts and not the
    // presence of the key.
    QHash<QString, bool> holding;
};

TestState &testState()
{
    // Made on first use and not destroyed, so a reply that goes away during exit can still look
    // for a hold. The initialiser also copies the environment's settings into the flags.
    static TestState *const state = [] {
        auto *t = new TestState;
        g_recording.store(t->recording);
        g_counting.store(t->counting);
        return t;
    }();
    return *state;
}

// The test state's lock held: the fast-path flags follow the hooks.
void noteHooks(TestState &t)
{
    g_overrides.store(!t.overrides.isEmpty());
    bool holding = false;
    for (auto it = t.holding.cbegin(); it != t.holding.cend() && !holding; ++it)
        holding = it.value();
    for (auto it = t.held.cbegin(); it != t.held.cend() && !holding; ++it)
        holding = !it.value().empty();
    g_holds.store(holding);
    g_recording.store(t.recording);
    g_counting.store(t.counting);
}

// Handlers by operation name: the names are the exports' own texts, looked up without a copy.
QHash<QByteArray, Handler> &handlers()
{
    // A function's static is built on first use, so handlers can be registered from other static
    // initialisers whatever order those run in.
    static QHash<QByteArray, Handler> map;
    return map;
}

// The key borrows the name's bytes, so it must not outlive them; it serves for the lookup in
// runHandler.
QByteArray nameKey(const char *name) { return QByteArray::fromRawData(name, qsizetype(std::strlen(name))); }

// Long byte records (caches of many megabytes) are allocated as byte arrays that the decoder
// then takes over as they are, as a core that owns the interface's records does: copying
// them again would cost the interface's calling thread a copy of every megabyte.
constexpr int32_t kAdoptedRecordBytes = 1024 * 1024;

// Arrays lent to the interface as plain buffers, found again by the address of their bytes.
// new_uint_8_list_0 adds an entry and takeBytes removes it.
struct AdoptedRecords {
    QMutex mutex;
    QHash<const uint8_t *, QByteArray> arrays;
};

AdoptedRecords &adoptedRecords()
{
    static auto *records = new AdoptedRecords;
    return *records;
}

// Consumes the record: the list is freed here and must not be touched afterwards. A null list
// gives an empty array.
QByteArray takeBytes(wire_uint_8_list *list)
{
    if (!list)
        return {};
    // The same strict comparison as in new_uint_8_list_0: a record of exactly 1048576 bytes was
    // allocated plainly and is copied below, one of 1048577 is looked up here.
    if (list->len > kAdoptedRecordBytes) {
        AdoptedRecords &records = adoptedRecords();
        QMutexLocker lock(&records.mutex);
        const auto found = records.arrays.constFind(list->ptr);
        if (found != records.arrays.cend()) {
            QByteArray bytes = std::move(*found);
            // With its entry gone, the array returned is the only one left that refers to the
            // buffer. The bytes belong to it, so only the list's own struct is freed.
            records.arrays.erase(found);
            lock.unlock();
            std::free(list);
            return bytes;
        }
    }
    QByteArray bytes(reinterpret_cast<const char *>(list->ptr), list->len);
    std::free(list->ptr);
    std::free(list);
    return bytes;
}

// Queues the message behind a hold of the operation; false when the operation is not held.
bool holdBack(const char *op, int64_t port, const std::function<QJsonValue()> &message, ResultType type)
{
    // The message comes as a function so that an operation that is not held pays nothing for
    // building it.
    if (!g_holds.load())
        return false;
    auto &t = testState();
    QMutexLocker lock(&t.mutex);
    const QString name = QString::fromUtf8(op);
    if (!t.holding.value(name))
        return false;
    t.held[name].push_back({port, message(), type});
    return true;
}

// Posts now, or queues behind a hold of the operation.
bool postMessage(const char *op, int64_t port, const QJsonValue &message, ResultType type)
{
    // A queued message counts as delivered, so a stream is not taken for closed while its
    // operation is held.
    if (holdBack(op, port, [&message] { return message; }, type))
        return true;
    return postRaw(port, message, type);
}

// A text as UTF-8, NUL-terminated, in a buffer that needs no allocation for short texts.
class Utf8Buffer {
public:
    explicit Utf8Buffer(const QString &text)
    {
        QStringEncoder encoder(QStringEncoder::Utf8);
        // requiredSpace is an upper limit, so the NUL goes where the encoder stopped, not at the
        // end of the buffer; the extra byte leaves room for it.
        _bytes.resize(encoder.requiredSpace(text.size()) + 1);
        char *end = encoder.appendToBuffer(_bytes.data(), text);
        *end = '\0';
    }
    const char *data() const { return _bytes.constData(); }

private:
    QVarLengthArray<char, 256> _bytes;
};

// The success answer [0, payload], built straight into the message object (the payload's
// numbers are doubles for a double result, as postRaw types them), or queued behind a hold.
// The message is built on the stack: the receiver copies what it is posted before the post
// returns. Only a payload other than a text or a plain value allocates.
bool postSuccess(const char *op, int64_t port, const QJsonValue &payload, ResultType type)
{
    if (holdBack(op, port, [&payload] { return QJsonArray{0, payload}; }, type))
        return true;
    const TessavonPostObjectFn post = g_post.load();
    if (!post)
        return false;
    TessavonObject action{};
    action.type = TESSAVON_OBJECT_INT64;
    action.value.as_int64 = 0;
    TessavonObject plain{};
    TessavonObject *value = &plain;
    // Declared outside the switch because the message points into this buffer until the post has
    // returned.
    std::optional<Utf8Buffer> text;
    switch (payload.type()) {
    case QJsonValue::String:
        text.emplace(payload.toString());
        plain.type = TESSAVON_OBJECT_STRING;
        plain.value.as_string = text->data();
        break;
    case QJsonValue::Bool:
        plain.type = TESSAVON_OBJECT_BOOL;
        plain.value.as_bool = payload.toBool();
        break;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        plain.type = TESSAVON_OBJECT_NULL;
        break;
    default:
        // Numbers, arrays and objects are built on the heap. Only this case moves `value` away
        // from `plain`, which is how the end of the function knows whether there is something to
        // free.
        value = buildObject(payload, type == ResultType::Double);
    }
    TessavonObject *values[2] = {&action, value};
    TessavonObject message{};
    message.type = TESSAVON_OBJECT_ARRAY;
    message.value.as_array.length = 2;
    message.value.as_array.values = values;
    const bool delivered = post(port, &message);
    if (value != &plain)
        freeObject(value);
    return delivered;
}

// Gives the scripted answer for this call, if there is one, and uses up one of its times. With 2
// remaining, the first call leaves 1, the second reaches 0 and removes the entry, and the third
// goes to the handler. A negative count is not changed.
std::optional<QJsonValue> takeOverride(const char *op)
{
    if (!g_overrides.load())
        return std::nullopt;
    auto &t = testState();
    QMutexLocker lock(&t.mutex);
    auto it = t.overrides.find(QString::fromUtf8(op));
    if (it == t.overrides.end())
        return std::nullopt;
    // Copied first, since erasing the entry would leave `it` dangling.
    const QJsonValue raw = it->raw;
    if (it->remaining > 0 && --it->remaining == 0)
        t.overrides.erase(it);
    // Once the last override is used up, the flag falls and later calls skip the lock again.
    noteHooks(t);
    return raw;
}

} // namespace

// ---- message objects ----

TessavonObject *buildObject(const QJsonValue &v, bool numbersAsDouble)
{
    // Zeroed, so a field that is not set below reads as zero or null.
    auto *o = static_cast<TessavonObject *>(std::calloc(1, sizeof(TessavonObject)));
    switch (v.type()) {
    case QJsonValue::Bool:
        o->type = TESSAVON_OBJECT_BOOL;
        o->value.as_bool = v.toBool();
        break;
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // A whole number held as an integer travels as one, all 64 bits of it: going through
        // a double would round anything from 2^53 up.
        const QVariant held = v.toVariant();
        // For example, 9007199254740993 (2^53 + 1) held as an integer arrives exactly, where a
        // double would make it 9007199254740992.
        if (!numbersAsDouble && held.typeId() == QMetaType::LongLong) {
            o->type = TESSAVON_OBJECT_INT64;
            // A whole number held as a double still travels as an integer below 2^53, where each
            // integer has an exact double: 3.0 goes as 3. 2.5, or a whole double from 2^53 up,
            // stays a double.
            o->value.as_int64 = held.toLongLong();
        } else if (!numbersAsDouble && std::trunc(d) == d && std::fabs(d) < 9.007199254740992e15) {
            o->type = TESSAVON_OBJECT_INT64;
            o->value.as_int64 = v.toInteger();
        } else {
            o->type = TESSAVON_OBJECT_DOUBLE;
            o->value.as_double = d;
        }
        break;
    }
    case QJsonValue::String: {
        const QByteArray utf8 = v.toString().toUtf8();
        char *s = static_cast<char *>(std::malloc(size_t(utf8.size()) + 1));
        // The extra byte copies the NUL that ends a QByteArray's data, so an empty text is still a
        // valid string of one byte.
        std::memcpy(s, utf8.constData(), size_t(utf8.size()) + 1);
        o->type = TESSAVON_OBJECT_STRING;
        o->value.as_string = s;
        break;
    }
    case QJsonValue::Array: {
        const QJsonArray a = v.toArray();
        o->type = TESSAVON_OBJECT_ARRAY;
        o->value.as_array.length = a.size();
        // At least one slot, because calloc of zero bytes may return null and an empty array
        // should still have a pointer.
        o->value.as_array.values = static_cast<TessavonObject **>(std::calloc(size_t(std::max<qsizetype>(a.size(), 1)), sizeof(void *)));
        for (qsizetype i = 0; i < a.size(); ++i)
            o->value.as_array.values[i] = buildObject(a.at(i), numbersAsDouble);
        break;
    }
    case QJsonValue::Object: { // objects travel as their JSON text
        const QByteArray utf8 = QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
        char *s = static_cast<char *>(std::malloc(size_t(utf8.size()) + 1));
        std::memcpy(s, utf8.constData(), size_t(utf8.size()) + 1);
        o->type = TESSAVON_OBJECT_STRING;
        o->value.as_string = s;
        break;
    }
    default:
        o->type = TESSAVON_OBJECT_NULL;
    }
    return o;
}

// Releases a tree from buildObject or postRaw, children before the array that points to them.
// Messages built on the stack must not come here, as each part is passed to free().
void freeObject(TessavonObject *o)
{
    if (!o)
        return;
    switch (o->type) {
    case TESSAVON_OBJECT_STRING:
        std::free(const_cast<char *>(o->value.as_string));
        break;
    case TESSAVON_OBJECT_ARRAY:
        for (intptr_t i = 0; i < o->value.as_array.length; ++i)
            freeObject(o->value.as_array.values[i]);
        std::free(o->value.as_array.values);
        break;
    case TESSAVON_OBJECT_UINT8_ARRAY:
        std::free(const_cast<uint8_t *>(o->value.as_uint8_array.values));
        break;
    case TESSAVON_OBJECT_INT32_ARRAY:
        std::free(const_cast<int32_t *>(o->value.as_int32_array.values));
        break;
    default:
        break;
    }
    std::free(o);
}

// Posts at once without looking at holds, which is what setHold needs to let queued messages go.
// Gives false when there is no post function or the post is refused.
bool postRaw(int64_t port, const QJsonValue &message, ResultType type)
{
    const TessavonPostObjectFn post = g_post.load();
    if (!post)
        return false;
    TessavonObject *o = nullptr;
    // Only a success payload of a double result is typed as double; everything else keeps
    // whole numbers as integers.
    if (type == ResultType::Double && message.isArray() && message.toArray().size() == 2 && message.toArray().at(0).toInt(-1) == 0) {
        const QJsonArray a = message.toArray();
        o = static_cast<TessavonObject *>(std::calloc(1, sizeof(TessavonObject)));
        o->type = TESSAVON_OBJECT_ARRAY;
        o->value.as_array.length = 2;
        o->value.as_array.values = static_cast<TessavonObject **>(std::calloc(2, sizeof(void *)));
        // The code stays an integer and only the payload becomes a double: [0, 5] of a double
        // result goes out as integer 0 and double 5.0.
        o->value.as_array.values[0] = buildObject(a.at(0));
        o->value.as_array.values[1] = buildObject(a.at(1), true);
    } else {
        o = buildObject(message);
    }
    const bool delivered = post(port, o);
    freeObject(o);
    return delivered;
}

// The answer when a handler gives none. Each result type gets an empty value of its own kind, so
// the receiver finds a text, number or list where it expects one; types not named here get null.
QJsonValue defaultPayload(ResultType type)
{
    switch (type) {
    case ResultType::Text:
        return QString();
    case ResultType::Bool:
        return false;
    case ResultType::Double:
        return 0.0;
    case ResultType::Int32:
    case ResultType::Int64:
    case ResultType::Size:
        return 0;
    case ResultType::StringList:
        return QJsonArray();
    default:
        return QJsonValue();
    }
}

// ---- arguments ----

namespace {
// A long text argument, still in UTF-8.
struct Utf8Text {
    // A type of its own, so the readers can tell a long text from a plain bytes argument, which is
    // stored as a QByteArray.
    QByteArray bytes;
};
constexpr qsizetype kLongTextBytes = 256 * 1024;
} // namespace

// Stores a text in one of two forms: up to 262144 bytes as a QString, longer as its UTF-8 bytes,
// which str() and utf8() turn into what the handler asks for. A null list falls through to
// takeBytes and becomes an empty text.
void Args::text(const char *name, wire_uint_8_list *list)
{
    if (list && list->len <= kLongTextBytes) {
        // A short text is decoded straight from the record (no copy of its bytes first).
        _args.emplace_back(name, QString::fromUtf8(reinterpret_cast<const char *>(list->ptr), list->len));
        // The buffer can be freed directly only because kLongTextBytes is below
        // kAdoptedRecordBytes: a record this short came from calloc. Were the limit raised past
        // that, this would free memory that belongs to a QByteArray.
        std::free(list->ptr);
        std::free(list);
        return;
    }
    QByteArray bytes = takeBytes(list);
    if (bytes.size() > kLongTextBytes)
        _args.emplace_back(name, QVariant::fromValue(Utf8Text{std::move(bytes)}));
    else
        _args.emplace_back(name, QString::fromUtf8(bytes));
}

void Args::optText(const char *name, wire_uint_8_list *list)
{
    // A null list is stored as an invalid QVariant, which optStr reports as no value. An empty
    // list that is not null stays an empty text.
    _args.emplace_back(name, list ? QVariant(QString::fromUtf8(takeBytes(list))) : QVariant());
}

void Args::sessionId(const char *name, wire_uint_8_list *list)
{
    const QByteArray bytes = takeBytes(list);
    // A session id is the 16 raw bytes of a UUID; any other length, or a null list, gives the null
    // UUID.
    _args.emplace_back(name, bytes.size() == 16 ? QVariant(QUuid::fromRfc4122(bytes)) : QVariant(QUuid()));
}

void Args::bytes(const char *name, wire_uint_8_list *list)
{
    _args.emplace_back(name, takeBytes(list));
}

void Args::stringList(const char *name, wire_StringList *list)
{
    QStringList texts;
    if (list) {
        // takeBytes frees each element, so only the pointer array and the list are left to free. A
        // null element becomes an empty text and the others keep their positions.
        for (int32_t i = 0; i < list->len; ++i)
            texts << QString::fromUtf8(takeBytes(list->ptr[i]));
        std::free(list->ptr);
        std::free(list);
    }
    _args.emplace_back(name, texts);
}

void Args::int32List(const char *name, wire_int_32_list *list)
{
    QList<int> values;
    // The values are copied out before the record is freed; a null list gives an empty one.
    if (list) {
        for (int32_t i = 0; i < list->len; ++i)
            values << list->ptr[i];
        std::free(list->ptr);
        std::free(list);
    }
    _args.emplace_back(name, QVariant::fromValue(values));
}

void Args::boolean(const char *name, bool value) { _args.emplace_back(name, value); }
void Args::int32(const char *name, int32_t value) { _args.emplace_back(name, int(value)); }
void Args::size(const char *name, uintptr_t value) { _args.emplace_back(name, qulonglong(value)); }
void Args::u64(const char *name, uint64_t value) { _args.emplace_back(name, qulonglong(value)); }

// Compares the text of the names, not their addresses; the first argument of a name wins. The
// readers below turn a missing name into an empty, zero or false value, so has() is the way to
// tell the two apart.
const QVariant *Args::find(const char *name) const
{
    for (const auto &[n, v] : _args)
        if (std::strcmp(n, name) == 0)
            return &v;
    return nullptr;
}

bool Args::has(const char *name) const { return find(name) != nullptr; }
// A long text is decoded anew on each call, so a handler that needs it more than once should keep
// the result.
QString Args::str(const char *name) const
{
    const auto *v = find(name);
    if (v && v->metaType() == QMetaType::fromType<Utf8Text>())
        return QString::fromUtf8(v->value<Utf8Text>().bytes);
    return v ? v->toString() : QString();
}
// Gives a long text's bytes as they were sent, without going through UTF-16; a short one is
// encoded again from its QString.
QByteArray Args::utf8(const char *name) const
{
    const auto *v = find(name);
    if (v && v->metaType() == QMetaType::fromType<Utf8Text>())
        return v->value<Utf8Text>().bytes;
    return v ? v->toString().toUtf8() : QByteArray();
}
std::optional<QString> Args::optStr(const char *name) const
{
    const auto *v = find(name);
    if (!v || v->isNull())
        return std::nullopt;
    return str(name);
}
QUuid Args::uuid(const char *name) const { const auto *v = find(name); return v ? v->toUuid() : QUuid(); }
QString Args::sid(const char *name) const { return uuid(name).toString(QUuid::WithoutBraces); }
QByteArray Args::raw(const char *name) const { const auto *v = find(name); return v ? v->toByteArray() : QByteArray(); }
QStringList Args::strings(const char *name) const { const auto *v = find(name); return v ? v->toStringList() : QStringList(); }
QList<int> Args::ints(const char *name) const { const auto *v = find(name); return v ? v->value<QList<int>>() : QList<int>(); }
bool Args::flag(const char *name) const { const auto *v = find(name); return v && v->toBool(); }
int64_t Args::num(const char *name) const { const auto *v = find(name); return v ? v->toLongLong() : 0; }

// The arguments as the record of calls shows them: bytes as Base64, UUIDs without braces, and an
// optional text that was not given as null.
QJsonObject Args::toJson() const
{
    QJsonObject o;
    for (const auto &[n, v] : _args) {
        QJsonValue j;
        switch (v.typeId()) {
        case QMetaType::QString:
            j = v.toString();
            break;
        case QMetaType::QUuid:
            j = v.toUuid().toString(QUuid::WithoutBraces);
            break;
        case QMetaType::QByteArray:
            j = QString::fromLatin1(v.toByteArray().toBase64());
            break;
        case QMetaType::QStringList:
            j = QJsonArray::fromStringList(v.toStringList());
            break;
        case QMetaType::Bool:
            j = v.toBool();
            break;
        case QMetaType::Int:
        case QMetaType::ULongLong:
            j = qint64(v.toLongLong());
            break;
        default:
            // These two types get their ids at run time, so they cannot be case labels and are
            // tested here.
            if (v.metaType() == QMetaType::fromType<Utf8Text>())
                j = QString::fromUtf8(v.value<Utf8Text>().bytes);
            else if (v.canConvert<QList<int>>()) {
                QJsonArray a;
                for (int n2 : v.value<QList<int>>())
                    a.append(n2);
                j = a;
            }
        }
        o.insert(QString::fromUtf8(n), j);
    }
    return o;
}

// ---- replies ----

struct Reply::State {
    const char *op; // the export's own name text, alive for the program's life
    Kind kind;
    ResultType result;
    int64_t port;
    // For a stream this means closed: items leave it false, and end() or fail() sets it.
    bool answered = false;
    // sync calls: what the export returns
    QJsonValue syncPayload;
    bool syncOk = true;

    // Runs when the last copy of the reply goes, so a handler may keep a copy and answer later. An
    // unanswered asynchronous call then gets its default payload and an open stream its end, so
    // the receiver is not left waiting. A synchronous call has nothing to post.
    ~State()
    {
        if (answered)
            return;
        if (kind == Kind::Async)
            postMessage(op, port, QJsonArray{0, defaultPayload(result)}, result);
        else if (kind == Kind::Stream)
            postMessage(op, port, QJsonArray{2}, result);
    }
};

Reply::Reply(const Call &call) : _state(std::make_shared<State>())
{
    _state->op = call.name;
    _state->kind = call.kind;
    _state->result = call.result;
    _state->port = call.port;
    // Set beforehand, so a synchronous call without a handler, or whose handler does not answer,
    // returns the default as a success.
    if (call.kind == Kind::Sync)
        _state->syncPayload = defaultPayload(call.result);
}

void Reply::ok(const QJsonValue &payload)
{
    auto &s = *_state;
    // The first answer to a single call counts and later ones are ignored. A stream goes on to
    // item(), which refuses once it is closed.
    if (s.answered && s.kind != Kind::Stream)
        return;
    if (s.kind == Kind::Sync) {
        s.answered = true;
        s.syncOk = true;
        s.syncPayload = payload;
    } else if (s.kind == Kind::Async) {
        // Marked before posting, so the state's destructor does not add a default answer after
        // this one.
        s.answered = true;
        postSuccess(s.op, s.port, payload, s.result);
    } else {
        item(payload);
    }
}

// Answers with an error; on a stream it also closes it, with no separate end message. Does nothing
// after an earlier answer.
void Reply::fail(const QString &code, const QString &message, const QJsonValue &details)
{
    auto &s = *_state;
    if (s.answered)
        return;
    s.answered = true;
    if (s.kind == Kind::Sync) {
        s.syncOk = false;
        // A synchronous return has room for one payload and a flag, so only the message is passed
        // on, without the code and details.
        s.syncPayload = message;
    } else {
        postMessage(s.op, s.port, QJsonArray{1, code, message, details}, s.result);
    }
}

// Sends one item and leaves the reply open. False means that the stream is closed or the post
// failed; an item queued behind a hold gives true.
bool Reply::item(const QJsonValue &payload)
{
    auto &s = *_state;
    if (s.answered)
        return false;
    return postSuccess(s.op, s.port, payload, s.result);
}

namespace {

// Posts a text already encoded as UTF-8, wrapped `depth` times as [0, ...], building the
// message straight from the bytes (a listing of a hundred thousand entries is not copied
// through JSON values); or queues it behind a hold of the operation.
bool postTextMessage(const char *op, int64_t port, const QByteArray &utf8, int depth, ResultType type)
{
    // Decoded only if the operation is held, because the lent bytes may be gone by the time the
    // queue is released.
    const auto held = [&utf8, depth] {
        QJsonValue message = QString::fromUtf8(utf8);
        for (int i = 0; i < depth; ++i)
            message = QJsonArray{0, message};
        return message;
    };
    if (holdBack(op, port, held, type))
        return true;
    const TessavonPostObjectFn post = g_post.load();
    if (!post)
        return false;
    // Built on the stack: the receiver copies what it is posted before the post returns. The
    // bytes are lent, not copied, and a QByteArray's text always ends with a NUL.
    TessavonObject text{};
    text.type = TESSAVON_OBJECT_STRING;
    text.value.as_string = utf8.constData();
    TessavonObject zero{};
    zero.type = TESSAVON_OBJECT_INT64;
    zero.value.as_int64 = 0;
    constexpr int kMaxDepth = 2;
    Q_ASSERT(depth <= kMaxDepth);
    TessavonObject pairs[kMaxDepth]{};
    TessavonObject *values[kMaxDepth][2]{};
    TessavonObject *message = &text;
    // Each turn wraps what the last one made: depth 1 gives [0, text], depth 2 gives [0, [0,
    // text]]. The bound on kMaxDepth also protects the arrays in builds where Q_ASSERT does
    // nothing. All levels can share `zero`, as nothing here changes or frees it.
    for (int i = 0; i < depth && i < kMaxDepth; ++i) {
        values[i][0] = &zero;
        values[i][1] = message;
        pairs[i].type = TESSAVON_OBJECT_ARRAY;
        pairs[i].value.as_array.length = 2;
        pairs[i].value.as_array.values = values[i];
        message = &pairs[i];
    }
    return post(port, message);
}

} // namespace

// Answers an asynchronous call straight from the bytes. The other kinds go through ok(), since a
// synchronous call has to store its payload.
void Reply::okText(const QByteArray &utf8)
{
    auto &s = *_state;
    if (s.kind != Kind::Async) {
        ok(QString::fromUtf8(utf8));
        return;
    }
    if (s.answered)
        return;
    s.answered = true;
    postTextMessage(s.op, s.port, utf8, 1, s.result);
}

// Core::postGlobalUtf8 drops a stream for which this gives false.
bool Reply::itemText(const QByteArray &utf8)
{
    auto &s = *_state;
    if (s.answered)
        return false;
    return postTextMessage(s.op, s.port, utf8, 1, s.result);
}

// Wraps the text twice, [0, [0, text]]: the outer 0 marks a stream item and the inner pair is its
// payload.
bool Reply::eventText(const QByteArray &utf8)
{
    auto &s = *_state;
    if (s.answered)
        return false;
    return postTextMessage(s.op, s.port, utf8, 2, s.result);
}

void Reply::end()
{
    auto &s = *_state;
    if (s.answered)
        return;
    s.answered = true;
    postMessage(s.op, s.port, QJsonArray{2}, s.result);
}

bool Reply::answered() const { return _state->answered; }
int64_t Reply::port() const { return _state->port; }
Kind Reply::kind() const { return _state->kind; }

// ---- dispatch ----

bool registerHandlers(std::initializer_list<std::pair<const char *, Handler>> list)
{
    // The key is a copy of the name here, unlike in the lookups. A name registered again replaces
    // the earlier handler.
    for (const auto &[name, handler] : list)
        handlers().insert(QByteArray(name), handler);
    return true;
}

void recordCall(const Call &call)
{
    auto &t = testState();
    if (!g_counting.load() && !g_recording.load())
        return;
    {
        QMutexLocker lock(&t.mutex);
        // The stored key borrows the name's bytes, so Call::name must point to text that lives as
        // long as the program.
        if (t.counting)
            ++t.counts[QByteArray::fromRawData(call.name, qsizetype(std::strlen(call.name)))];
        if (!t.recording)
            return;
    }
    // Built without the lock, as turning large arguments into JSON takes time. Recording may be
    // switched off meanwhile, hence the second check.
    QJsonObject entry{{"op", QString::fromUtf8(call.name)}, {"args", call.args.toJson()}};
    QMutexLocker lock(&t.mutex);
    if (!t.recording)
        return;
    t.calls.push_back(std::move(entry));
    while (t.calls.size() > t.recordLimit)
        t.calls.pop_front();
}

// Turning recording off also clears the record. A limit of zero or less means the default of
// 20000, and a smaller limit drops the oldest calls at once.
void setCallRecording(bool on, int limit)
{
    auto &t = testState();
    QMutexLocker lock(&t.mutex);
    t.recording = on;
    g_recording.store(on);
    t.recordLimit = limit > 0 ? size_t(limit) : kDefaultRecordLimit;
    if (!on)
        t.calls.clear();
    while (t.calls.size() > t.recordLimit)
        t.calls.pop_front();
}

// A copy, oldest call first; the record itself stays as it is.
QJsonArray recordedCalls()
{
    auto &t = testState();
    QMutexLocker lock(&t.mutex);
    QJsonArray out;
    for (const QJsonObject &c : t.calls)
        out.append(c);
    return out;
}

void clearRecordedCalls()
{
    auto &t = testState();
    QMutexLocker lock(&t.mutex);
    t.calls.clear();
    t.counts.clear();
}

QJsonObject callCounts()
{
    auto &t = testState();
    QMutexLocker lock(&t.mutex);
    QJsonObject out;
    for (auto it = t.counts.cbegin(); it != t.counts.cend(); ++it)
        out.insert(QString::fromUtf8(it.key()), it.value());
    return out;
}

// Scripts the answer of an operation: `raw` is sent in place of running the handler, for `times`
// calls, or until cleared when `times` is negative. No value, or a count of 0, removes the script.
void setOverride(const QString &op, std::optional<QJsonValue> raw, int times)
{
    auto &t = testState();
    QMutexLocker lock(&t.mutex);
    if (!raw || times == 0)
        t.overrides.remove(op);
    else
        t.overrides.insert(op, {*raw, times});
    noteHooks(t);
}

void setHold(const QString &op, bool hold)
{
    std::deque<TestState::Held> release;
    {
        auto &t = testState();
        QMutexLocker lock(&t.mutex);
        t.holding[op] = hold;
        // Swapped out under the lock and posted after it is released, so the receiver's code does
        // not run with the test state locked.
        if (!hold)
            release.swap(t.held[op]);
        noteHooks(t);
    }
    // In the order they were queued, and through postRaw, so a new hold set meanwhile cannot catch
    // them a second time.
    for (const auto &h : release)
        postRaw(h.port, h.message, h.type);
}

bool anyHeld()
{
    return g_holds.load();
}

bool isHeld(const QString &op)
{
    if (!anyHeld())
        return false;
    auto &t = testState();
    QMutexLocker lock(&t.mutex);
    return t.holding.value(op);
}

// Messages still held are discarded without being posted. Whether calls are recorded or counted,
// and the record's limit, stay as they were.
void resetTestState()
{
    auto &t = testState();
    QMutexLocker lock(&t.mutex);
    t.calls.clear();
    t.counts.clear();
    t.overrides.clear();
    t.held.clear();
    t.holding.clear();
    noteHooks(t);
}

static void runHandler(const Call &call, Reply reply)
{
    // Handlers are registered while the library loads and never removed: the one found is
    // called where it stands, not copied.
    const QHash<QByteArray, Handler> &map = handlers();
    const auto found = map.constFind(nameKey(call.name));
    if (found == map.cend())
        return; // the reply answers with the default when it goes
    try {
        (*found)(call, reply);
    } catch (const std::exception &e) {
        coreLog(QStringLiteral("%1 failed: %2").arg(QString::fromUtf8(call.name), QString::fromUtf8(e.what())));
        // Has no effect if the handler had already answered before it threw; an open stream is
        // closed with the error.
        reply.fail(QStringLiteral("CORE_ERROR"), QString::fromUtf8(e.what()));
    }
}

void dispatch(Call &&call)
{
    // Before the override is looked up, so scripted calls are recorded and counted too.
    recordCall(call);
    if (auto raw = takeOverride(call.name)) {
        // A held operation holds its scripted answers too.
        postMessage(call.name, call.port, *raw, ResultType::Void);
        return;
    }
    // The temporary reply is gone when this returns. Unless the handler kept a copy, an unanswered
    // call gets its default at that point.
    runHandler(call, Reply(call));
}

// Runs the handler on the calling thread and returns [payload, ok], for example [5.0, true] for a
// double result or [message, false] after a failure. The handler must answer before it returns, as
// the state is read straight afterwards. The caller releases the result with free_WireSyncReturn.
WireSyncReturn *dispatchSync(Call &&call)
{
    recordCall(call);
    if (auto raw = takeOverride(call.name))
        return buildObject(*raw);
    Reply reply(call);
    runHandler(call, reply);
    const auto state = reply.state();
    return buildObject(QJsonArray{state->syncPayload, state->syncOk}, call.result == ResultType::Double);
}

} // namespace tvcore

// ---- support exports ----

extern "C" {

// Allocates a record for the interface to fill and pass to an export, where Args frees it. A
// negative length counts as 0.
TV_EXPORT wire_uint_8_list *new_uint_8_list_0(int32_t len)
{
    auto *list = static_cast<wire_uint_8_list *>(std::calloc(1, sizeof(wire_uint_8_list)));
    list->len = len < 0 ? 0 : len;
    if (list->len > tvcore::kAdoptedRecordBytes) {
        QByteArray array(list->len, '\0');
        // The address is taken before the array goes into the map. Moving or sharing a QByteArray
        // leaves its heap buffer in place, so the pointer stays both the memory to fill and the
        // key takeBytes looks for.
        list->ptr = reinterpret_cast<uint8_t *>(array.data());
        tvcore::AdoptedRecords &records = tvcore::adoptedRecords();
        QMutexLocker lock(&records.mutex);
        records.arrays.insert(list->ptr, std::move(array));
        return list;
    }
    // At least one byte, so that an empty record still has a pointer of its own to free.
    list->ptr = static_cast<uint8_t *>(std::calloc(size_t(std::max(list->len, 1)), 1));
    return list;
}

TV_EXPORT wire_StringList *new_StringList_0(int32_t len)
{
    auto *list = static_cast<wire_StringList *>(std::calloc(1, sizeof(wire_StringList)));
    list->len = len < 0 ? 0 : len;
    // The slots start as null, and one left unfilled is read as an empty text.
    list->ptr = static_cast<wire_uint_8_list **>(std::calloc(size_t(std::max(list->len, 1)), sizeof(void *)));
    return list;
}

TV_EXPORT wire_int_32_list *new_int_32_list_0(int32_t len)
{
    auto *list = static_cast<wire_int_32_list *>(std::calloc(1, sizeof(wire_int_32_list)));
    list->len = len < 0 ? 0 : len;
    list->ptr = static_cast<int32_t *>(std::calloc(size_t(std::max(list->len, 1)), sizeof(int32_t)));
    return list;
}

// For what dispatchSync returned, which the interface must give back here once it has read it.
TV_EXPORT void free_WireSyncReturn(WireSyncReturn *value)
{
    tvcore::freeObject(value);
}

TV_EXPORT void store_runtime_post_cobject(TessavonPostObjectFn post)
{
    tvcore::g_post.store(post);
}

} // extern "C"
