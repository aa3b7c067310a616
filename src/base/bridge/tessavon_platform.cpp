#include "tessavon_platform.h"

#include "bridge_runtime.h"
#include "tessavon_wire_exports.h"

#include <cstring>

TessavonPlatform::TessavonPlatform(std::unique_ptr<TessavonWire> wire) : _wire(std::move(wire)) {}
TessavonPlatform::~TessavonPlatform() = default;

void TessavonPlatform::registerPostEntry()
{
    _wire->store_runtime_post_cobject()(&BridgeRuntime::postEntry);
}

wire_uint_8_list *TessavonPlatform::apiBytes(const QByteArray &bytes)
{
    wire_uint_8_list *list = _wire->new_uint_8_list_0()(int32_t(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(list->ptr, bytes.constData(), size_t(bytes.size()));
    return list;
}

wire_uint_8_list *TessavonPlatform::apiWireBytes(WireBytes &bytes)
{
    return bytes.isNull() ? apiBytes(QByteArray()) : bytes.release();
}

WireBytes::Allocate TessavonPlatform::bytesAllocator()
{
    return _wire->new_uint_8_list_0();
}

wire_uint_8_list *TessavonPlatform::apiText(const QString &text)
{
    return apiBytes(text.toUtf8());
}

wire_uint_8_list *TessavonPlatform::apiOptText(const std::optional<QString> &text)
{
    return text ? apiText(*text) : nullptr;
}

wire_uint_8_list *TessavonPlatform::apiSessionId(const QUuid &id)
{
    return apiBytes(id.toRfc4122());
}

wire_StringList *TessavonPlatform::apiStringList(const QStringList &texts)
{
    wire_StringList *list = _wire->new_StringList_0()(int32_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i)
        list->ptr[i] = apiText(texts.at(i));
    return list;
}

wire_int_32_list *TessavonPlatform::apiInt32List(const QList<int32_t> &values)
{
    wire_int_32_list *list = _wire->new_int_32_list_0()(int32_t(values.size()));
    if (!values.isEmpty())
        std::memcpy(list->ptr, values.constData(), size_t(values.size()) * sizeof(int32_t));
    return list;
}
