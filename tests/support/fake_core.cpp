/*
 * Hands out C functions by name and builds the C objects that pass between them and the calling
 * code. lookup() resolves the support names to functions defined here and other names to what
 * setExport() registered. The caller stores its post entry through one of these functions, and
 * post() later sends messages through it. All state is shared by the whole process, so a test
 * calls reset() to start from a zero count, no entry and no exports.
 */
#include "support/fake_core.h"

#include <QJsonArray>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fakecore {
namespace {
int g_freed = 0;
TessavonPostObjectFn g_post = nullptr;
QHash<QByteArray, void *> g_exports;

wire_uint_8_list *newUint8List(int32_t len)
{
    auto *l = static_cast<wire_uint_8_list *>(std::calloc(1, sizeof(wire_uint_8_list)));
    l->len = len;
    // At least one byte is requested, so a list of length 0 still gets a real buffer while len
    // stays 0.
    l->ptr = static_cast<uint8_t *>(std::calloc(size_t(std::max(len, 1)), 1));
    return l;
}
wire_StringList *newStringList(int32_t len)
{
    auto *l = static_cast<wire_StringList *>(std::calloc(1, sizeof(wire_StringList)));
    l->len = len;
    // The slots start as null pointers; the caller fills them in.
    l->ptr = static_cast<wire_uint_8_list **>(std::calloc(size_t(std::max(len, 1)), sizeof(void *)));
    return l;
}
wire_int_32_list *newInt32List(int32_t len)
{
    auto *l = static_cast<wire_int_32_list *>(std::calloc(1, sizeof(wire_int_32_list)));
    l->len = len;
    l->ptr = static_cast<int32_t *>(std::calloc(size_t(std::max(len, 1)), sizeof(int32_t)));
    return l;
}
void freeObject(TessavonObject *o)
{
    if (!o)
        return;
    if (o->type == TESSAVON_OBJECT_STRING)
        std::free(const_cast<char *>(o->value.as_string));
    if (o->type == TESSAVON_OBJECT_ARRAY) {
        // Elements go before the array that holds their pointers, and nested arrays are released
        // by the same recursion.
        for (intptr_t i = 0; i < o->value.as_array.length; ++i)
            freeObject(o->value.as_array.values[i]);
        std::free(o->value.as_array.values);
    }
    std::free(o);
}
void freeSyncReturn(WireSyncReturn *r)
{
    // Only releases through this export are counted; post() frees its messages with freeObject()
    // directly.
    ++g_freed;
    freeObject(r);
}
void storePost(TessavonPostObjectFn f)
{
    g_post = f;
}
TessavonObject *build(const QJsonValue &v)
{
    auto *o = static_cast<TessavonObject *>(std::calloc(1, sizeof(TessavonObject)));
    if (v.isBool()) {
        o->type = TESSAVON_OBJECT_BOOL;
        o->value.as_bool = v.toBool();
    } else if (v.isDouble()) {
        const double d = v.toDouble();
        // JSON has one number type, so the value decides: 3.0 becomes the integer 3, 2.5 stays a
        // double.
        if (std::trunc(d) == d) {
            o->type = TESSAVON_OBJECT_INT64;
            o->value.as_int64 = int64_t(d);
        } else {
            o->type = TESSAVON_OBJECT_DOUBLE;
            o->value.as_double = d;
        }
    } else if (v.isString()) {
        o->type = TESSAVON_OBJECT_STRING;
        // The UTF-8 bytes are a temporary that dies with this statement, so the object needs its
        // own copy, which freeObject() frees.
        o->value.as_string = strdup(v.toString().toUtf8().constData());
    } else if (v.isArray()) {
        const QJsonArray a = v.toArray();
        o->type = TESSAVON_OBJECT_ARRAY;
        o->value.as_array.length = a.size();
        o->value.as_array.values = static_cast<TessavonObject **>(std::calloc(size_t(std::max<qsizetype>(a.size(), 1)), sizeof(void *)));
        for (qsizetype i = 0; i < a.size(); ++i)
            o->value.as_array.values[i] = build(a.at(i));
    } else {
        // Null, undefined and JSON objects all end here; the members of a JSON object are not
        // carried over.
        o->type = TESSAVON_OBJECT_NULL;
    }
    return o;
}
} // namespace

void reset()
{
    g_freed = 0;
    g_post = nullptr;
    g_exports.clear();
}

void setExport(const char *name, void *function)
{
    g_exports.insert(name, function);
}

WireLibrary::Lookup lookup()
{
    // Exports are read at each call, so one set after lookup() is still found. The support names
    // are tested first and cannot be replaced through setExport(); an unknown name gives null.
    return [](const char *name) -> void * {
        const QByteArray n(name);
        if (n == "new_uint_8_list_0")
            return reinterpret_cast<void *>(&newUint8List);
        if (n == "new_StringList_0")
            return reinterpret_cast<void *>(&newStringList);
        if (n == "new_int_32_list_0")
            return reinterpret_cast<void *>(&newInt32List);
        if (n == "free_WireSyncReturn")
            return reinterpret_cast<void *>(&freeSyncReturn);
        if (n == "store_runtime_post_cobject")
            return reinterpret_cast<void *>(&storePost);
        return g_exports.value(n, nullptr);
    };
}

int freedSyncReturns()
{
    return g_freed;
}
TessavonPostObjectFn postEntry()
{
    return g_post;
}

bool post(int64_t port, const QJsonValue &message)
{
    TessavonObject *o = build(message);
    // False when no entry was stored or the entry refuses the message. The object is freed either
    // way, so a receiver must copy what it keeps.
    const bool ok = g_post && g_post(port, o);
    freeObject(o);
    return ok;
}

WireSyncReturn *syncReturn(const QJsonValue &value)
{
    // The caller owns the result and releases it through free_WireSyncReturn, which raises the
    // count.
    return build(value);
}

} // namespace fakecore
