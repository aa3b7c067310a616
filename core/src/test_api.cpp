// The stand-in's test interface (tessavon_test.h).
#include "tessavon_test.h"

#include "core.h"
#include "core_log.h"
#include "dispatch.h"
#include "frames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdlib>
#include <cstring>

// Keeps the functions below visible to a test that loads the library, even when it is built with
// hidden symbols by default.
#define TV_EXPORT __attribute__((visibility("default")))

namespace {
// Returns a malloc'd copy that the caller owns and hands back through tessavon_test_free. The
// extra byte copies the zero that QByteArray keeps after its data.
char *dupText(const QByteArray &utf8)
{
    char *s = static_cast<char *>(std::malloc(size_t(utf8.size()) + 1));
    std::memcpy(s, utf8.constData(), size_t(utf8.size()) + 1);
    return s;
}

// A null or empty type gives an empty std::function, not a predicate that accepts everything, so
// whoever receives it has to test it before calling. The lambda holds its own copy of the text and
// does not depend on the caller's buffer.
std::function<bool(const QString &)> typeFilter(const char *appType)
{
    if (!appType || !*appType)
        return {};
    const QString wanted = QString::fromUtf8(appType);
    return [wanted](const QString &t) { return t == wanted; };
}
} // namespace

extern "C" {

TV_EXPORT int32_t tessavon_test_post_global_event(const char *appType, const char *json)
{
    return tvcore::Core::instance().postGlobalText(QString::fromUtf8(json ? json : ""), typeFilter(appType));
}

TV_EXPORT int32_t tessavon_test_end_global_streams(const char *appType)
{
    return tvcore::Core::instance().endGlobalStreams(typeFilter(appType));
}

TV_EXPORT char *tessavon_test_calls(void)
{
    return dupText(QJsonDocument(tvcore::recordedCalls()).toJson(QJsonDocument::Compact));
}

TV_EXPORT char *tessavon_test_call_counts(void)
{
    return dupText(QJsonDocument(tvcore::callCounts()).toJson(QJsonDocument::Compact));
}

TV_EXPORT void tessavon_test_clear_calls(void)
{
    tvcore::clearRecordedCalls();
}

TV_EXPORT void tessavon_test_record_calls(int32_t on, int32_t limit)
{
    tvcore::setCallRecording(on != 0, limit);
}

TV_EXPORT void tessavon_test_override(const char *op, const char *rawJson, int32_t times)
{
    if (!op)
        return;
    std::optional<QJsonValue> raw;
    if (rawJson) {
        // Wrapped so that any JSON value, not only arrays and objects, can be given.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + rawJson + "]");
        // For example 7 is parsed as [7] and taken out again as 7. Empty or malformed text leaves
        // raw unset, the same as a null rawJson, while the JSON word null sets raw to a null
        // value.
        if (doc.isArray() && !doc.array().isEmpty())
            raw = doc.array().at(0);
    }
    tvcore::setOverride(QString::fromUtf8(op), raw, times);
}

TV_EXPORT void tessavon_test_hold(const char *op, int32_t hold)
{
    if (op)
        tvcore::setHold(QString::fromUtf8(op), hold != 0);
}

TV_EXPORT char *tessavon_test_log(void)
{
    return dupText(tvcore::coreLogText().toUtf8());
}

TV_EXPORT void tessavon_test_clear_log(void)
{
    tvcore::clearCoreLog();
}

// The log is cleared last so that lines written by the state reset itself do not survive it.
TV_EXPORT void tessavon_test_reset(void)
{
    tvcore::resetTestState();
    tvcore::clearCoreLog();
}

TV_EXPORT int64_t tessavon_test_frame_offered_ns(const char *sessionId, int32_t display)
{
    return sessionId ? tvcore::FrameSlots::instance().offeredAt(QString::fromUtf8(sessionId), display) : 0;
}

TV_EXPORT void tessavon_test_free(char *text)
{
    std::free(text);
}

} // extern "C"
