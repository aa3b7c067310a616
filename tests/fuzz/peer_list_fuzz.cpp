// Lists of peers from the core, read straight into records: whatever the direct reading
// accepts must read as the JSON reading and Peer::fromJson read it.
#include "fuzz_support.h"
#include "models/peers/peer.h"
#include "models/peers/peer_list_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    const std::optional<PeerList> read = readPeerList(text);
    if (!read)
        return 0;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != read->size())
        std::abort();
    const QJsonArray array = doc.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const std::optional<Peer> expected = array.at(i).isObject() ? Peer::fromJson(array.at(i).toObject()) : std::nullopt;
        if (!expected || expected->toJson() != read->at(i)->toJson())
            std::abort();
    }
    return 0;
}
