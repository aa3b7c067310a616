#include "models/account/web_api_decode.h"

#include "base/json_error_text.h"
#include "foundation/ordered_json.h"
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/home_tab.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "base/background_work.h"
#include "base/control_characters.h"
#include "base/deferred_resume.h"
#include "base/task.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSet>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrlQuery>
#include <algorithm>
#include <mutex>
#include <optional>

namespace {

QString strictUtf8(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw WebApiError(QStringLiteral("FormatException: Invalid UTF-8 byte"));
    return text;
}

// The JSON of the body, or the decoder's error text in *decoderError.
QJsonDocument decodeJson(const QByteArray &body, bool wantList, QString *decoderError)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &e);
    if (e.error == QJsonParseError::NoError && (wantList ? doc.isArray() : doc.isObject()))
        return doc;
    *decoderError = e.error != QJsonParseError::NoError
                        ? QStringLiteral("FormatException: %1 (at offset %2)").arg(jsonErrorText(e), QString::number(e.offset))
                        : QStringLiteral("FormatException: not a JSON %1").arg(wantList ? QStringLiteral("list") : QStringLiteral("object"));
    return {};
}

// The most of a server's own words a failure text carries.
constexpr qsizetype kMostShownBody = 127;

// A body that is no JSON, as a failure text shows it: the server's own words when they are a
// short text; none (the decoder's error is said instead) when the body is empty, longer, or
// the start of a JSON document cut short (a page of records is no message). Control and
// direction characters are escaped: the text goes into a banner, a toast and the log.
std::optional<QString> serverWords(const QString &text)
{
    if (text.isEmpty() || text.size() > kMostShownBody)
        return std::nullopt;
    const QString words = text.trimmed();
    if (words.isEmpty() || words.startsWith(u'{') || words.startsWith(u'['))
        return std::nullopt;
    return escapeControlCharacters(words);
}

QJsonDocument decodeOrFail(const QByteArray &body, int status, bool wantList)
{
    const QString text = strictUtf8(body);
    QString decoderError;
    const QJsonDocument doc = decodeJson(body, wantList, &decoderError);
    if (decoderError.isEmpty())
        return doc;
    const QString message = serverWords(text).value_or(decoderError);
    throw WebApiError(status == 200 ? message : QStringLiteral("HTTP %1, %2").arg(status).arg(message));
}

} // namespace

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

HttpHeaders loginHttpHeaders(WindowContext &window, bool json)
{
    HttpHeaders headers = json ? getJsonHttpHeaders(window) : getHttpHeaders(window);
    if (headers.value(QStringLiteral("Authorization")) == QLatin1String("Bearer "))
        throw WebApiError(QStringLiteral("not logged in"));
    return headers;
}

HttpHeaders sessionHttpHeaders(const AccountSession &session, bool json)
{
    if (session.ended())
        throw SessionEndedError();
    HttpHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + session.token()}};
    if (json)
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    return headers;
}

QJsonObject _jsonDecodeRespMap(const QByteArray &body, int status)
{
    return decodeOrFail(body, status, false).object();
}

QJsonObject jsonDecodeObject(const QByteArray &body)
{
    strictUtf8(body);
    QString decoderError;
    const QJsonDocument doc = decodeJson(body, false, &decoderError);
    if (!decoderError.isEmpty())
        throw WebApiError(decoderError);
    return doc.object();
}

QJsonArray _jsonDecodeRespList(const QByteArray &body, int status)
{
    return decodeOrFail(body, status, true).array();
}

namespace {

// The body of a refused action in its failure text: escaped, and no longer than a line or two
// (an error page of whatever stands in front of the server can be of any length).
QString shownActionBody(const QString &body)
{
    constexpr qsizetype kMostShown = 200;
    const QString escaped = escapeControlCharacters(body.trimmed());
    if (escaped.size() <= kMostShown)
        return escaped;
    // Never half of a character made of two units.
    const qsizetype cut = escaped.at(kMostShown - 1).isHighSurrogate() ? kMostShown - 1 : kMostShown;
    return escaped.left(cut) + QChar(0x2026);
}

} // namespace

QString _jsonDecodeActionResp(const HttpResponse &response)
{
    if (response.statusCode == 200 && response.body.isEmpty())
        return {};
    QString error;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body.toUtf8());
    if (doc.isObject()) {
        const QJsonValue v = doc.object().value(QLatin1String("error"));
        if (v.isString())
            error = v.toString();
        else if (v.isUndefined() || v.isNull())
            error = QStringLiteral("null");
        else
            error = QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }
    if (error.isEmpty()) {
        if (response.statusCode != 200)
            error = QStringLiteral("HTTP %1").arg(response.statusCode);
        if (!response.body.isEmpty())
            error += (error.isEmpty() ? QString() : QStringLiteral(", ")) + shownActionBody(response.body);
    }
    if (error.isEmpty())
        error = QStringLiteral("unknown error");
    return error;
}

namespace {

std::mutex &boundsMutex()
{
    static std::mutex mutex;
    return mutex;
}

PagedListBounds &defaultBounds()
{
    static PagedListBounds bounds;
    return bounds;
}

// One page as decoded: the answer (its "data" taken out when the records were made on the
// worker), what hands the made records over, and the hashes of its "data" elements.
struct DecodedPage {
    QJsonObject answer;
    std::function<void(qint64)> handOver;
    QList<size_t> hashes;
};

QList<size_t> elementHashes(const QJsonObject &answer)
{
    QList<size_t> hashes;
    const QJsonValue data = answer.value(QLatin1String("data"));
    if (!data.isArray())
        return hashes;
    const QJsonArray elements = data.toArray();
    hashes.reserve(elements.size());
    for (const QJsonValue &element : elements)
        hashes.append(qHash(element));
    return hashes;
}

bool isListPage(const QJsonObject &answer, int status)
{
    return status == 200 && !answer.contains(QLatin1String("error")) && answer.contains(QLatin1String("total"));
}

} // namespace

PagedListBounds PagedListBounds::defaults()
{
    std::lock_guard lock(boundsMutex());
    return defaultBounds();
}

void PagedListBounds::setDefaults(const PagedListBounds &bounds)
{
    std::lock_guard lock(boundsMutex());
    defaultBounds() = bounds;
}

Task<PagedListRead> pullPaged(WindowContext &window, QString url, HttpMethod method, HttpHeaders headers, QList<QPair<QString, QString>> extraQuery,
                              std::function<void(const QJsonValue &)> onElement, std::function<void(int)> onStatus,
                              std::function<QString(const QString &)> mapError, PageMaker makeInBackground, qint64 maxRecords,
                              std::function<bool()> ended)
{
    QPointer<WindowContext> w(&window);
    const QUrl parsed(url);
    PagedListBounds bounds = PagedListBounds::defaults();
    if (maxRecords > 0)
        bounds.maxRecords = std::min(bounds.maxRecords, maxRecords);
    QDeadlineTimer deadline(bounds.maxTime);
    // The texts of a pull stopped by its bounds, in the window's language.
    auto boundError = [&w](const char *key, qint64 n) {
        const QString key16 = QString::fromLatin1(key);
        return PagedListError(w ? translate(*w, key16).arg(n) : key16);
    };
    auto timeError = [&] { return boundError("paged_list_too_slow_tip", qint64((bounds.maxTime.count() + 999) / 1000)); };
    qint64 records = 0;
    qint64 bytes = 0;
    // What every earlier page brought: a page that brings nothing else ends the pull.
    QSet<size_t> seen;
    for (int current = 1;; ++current) {
        QUrl page;
        page.setScheme(parsed.scheme());
        page.setHost(parsed.host());
        page.setPort(parsed.port());
        page.setPath(parsed.path(QUrl::FullyEncoded), QUrl::TolerantMode);
        // Written by hand: an empty value keeps its "=" ("accessible="), which QUrlQuery drops.
        QString query = QStringLiteral("current=%1&pageSize=100").arg(current);
        for (const auto &[k, v] : extraQuery)
            query += u'&' + QString::fromLatin1(QUrl::toPercentEncoding(k)) + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(v));
        page.setQuery(query, QUrl::StrictMode);
        if (!w)
            throw WebApiError(QStringLiteral("The window is gone"));
        if (ended && ended())
            throw SessionEndedError();
        if (deadline.hasExpired())
            throw timeError();
        HttpRequestOptions options;
        options.timeout = std::min(HttpLimits::defaults().total, std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        options.cancelled = ended;
        HttpResponse resp;
        try {
            HttpService service(*w);
            auto awaited1 = service.sendRequest(page, method, headers, {}, options);
            resp = co_await std::move(awaited1);
        } catch (const HttpError &) {
            if (ended && ended())
                throw SessionEndedError();
            // The pull's own time ran out during this page: said as such. (The page's time-out
            // was cut to what was left, and a timer may end a little before the deadline does.)
            if (deadline.hasExpired() || deadline.remainingTime() < 100)
                throw timeError();
            throw;
        }
        // An answer for a sign-in that has ended meanwhile is not looked at.
        if (ended && ended())
            throw SessionEndedError();
        if (onStatus)
            onStatus(resp.statusCode);
        bytes += resp.bodyBytes.size();
        DecodedPage decoded;
        if (makeInBackground) {
            auto making = runInBackground([bytes = resp.bodyBytes, status = resp.statusCode, makeInBackground] {
                DecodedPage out;
                out.answer = _jsonDecodeRespMap(bytes, status);
                if (isListPage(out.answer, status) && out.answer.value(QLatin1String("data")).isArray()) {
                    out.hashes = elementHashes(out.answer);
                    out.handOver = makeInBackground(out.answer.value(QLatin1String("data")).toArray());
                    out.answer.remove(QLatin1String("data")); // its elements are let go of here, not on the caller's thread
                }
                return out;
            });
            decoded = co_await std::move(making);
        } else if (resp.bodyBytes.size() > kBackgroundDecodeBytes) {
            auto decoding = runInBackground([bytes = resp.bodyBytes, status = resp.statusCode] {
                DecodedPage out;
                out.answer = _jsonDecodeRespMap(bytes, status);
                if (isListPage(out.answer, status))
                    out.hashes = elementHashes(out.answer);
                return out;
            });
            decoded = co_await std::move(decoding);
        } else {
            decoded.answer = _jsonDecodeRespMap(resp.bodyBytes, resp.statusCode);
            if (isListPage(decoded.answer, resp.statusCode))
                decoded.hashes = elementHashes(decoded.answer);
        }
        if (ended && ended())
            throw SessionEndedError();
        const QJsonObject &o = decoded.answer;
        if (o.contains(QLatin1String("error"))) {
            const QJsonValue e = o.value(QLatin1String("error"));
            const QString text =
                e.isString() ? e.toString() : QString::fromUtf8(QJsonDocument(QJsonArray{e}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
            throw WebApiError(mapError ? mapError(text) : text);
        }
        if (resp.statusCode != 200)
            throw WebApiError(QStringLiteral("HTTP %1").arg(resp.statusCode));
        // Without "total" the page is not read and the pull ends with it - as a failed read: a
        // list taken as complete here would replace the cards and the cache with what came
        // before it (nothing, for a first page).
        if (!o.contains(QLatin1String("total")))
            throw WebApiError(QStringLiteral("the server's answer has no \"total\""));
        qint64 total = 0;
        // Each page's own total counts: a server that answers normally again ends the pull
        // where its list now ends, not where the first page said.
        const QJsonValue t = o.value(QLatin1String("total"));
        if (!t.isDouble() || t.toDouble() != double(t.toInteger()))
            throw WebApiError(QStringLiteral("\"total\" is not an integer"));
        total = t.toInteger();
        // A "data" that is there but not a list is an answer this program cannot read, like a
        // record of the wrong type: the pull fails and the caller keeps what it held.
        const QJsonValue listed = o.value(QLatin1String("data"));
        if (!listed.isUndefined() && !listed.isNull() && !listed.isArray() && !decoded.handOver)
            throw UnreadablePageError(QStringLiteral("\"data\" is not a list"));
        if (total > bounds.maxRecords)
            throw boundError("paged_list_too_long_tip", bounds.maxRecords);
        records += decoded.hashes.size();
        if (records > bounds.maxRecords)
            throw boundError("paged_list_too_long_tip", bounds.maxRecords);
        if (bytes > bounds.maxBytes)
            throw boundError("paged_list_too_large_tip", bounds.maxBytes >> 20);
        // (Room for the whole list at once: the set is not rehashed on the window's thread
        // each time it outgrows itself. The total is within the bounds here.)
        seen.reserve(total);
        bool anyNew = false;
        for (const size_t hash : std::as_const(decoded.hashes)) {
            const qsizetype before = seen.size();
            seen.insert(hash);
            anyNew = anyNew || seen.size() != before;
        }
        // A page may bring more records than the 100 asked for: the list ends as soon as the
        // records brought reach its total, whatever the page number says.
        const bool more = qint64(current) * 100 < total && qint64(seen.size()) < total;
        // A page before the end that brings nothing new (empty, or sent again) would be
        // followed by more of the same. A page after the first is asked for only because the
        // last one's total said more was to come: one that brings nothing new (a total fallen
        // below the records already read) contradicts it, and what was read is not the list.
        if (!anyNew && (more || current > 1))
            throw boundError("paged_list_repeats_tip", current);
        const QJsonValue data = o.value(QLatin1String("data"));
        if (decoded.handOver) {
            decoded.handOver(total);
        } else if (data.isArray()) {
            const QJsonArray elements = data.toArray();
            QElapsedTimer slice;
            slice.start();
            for (const QJsonValue &element : elements) {
                onElement(element);
                if (slice.nsecsElapsed() >= guiSliceBudgetNs()) {
                    // A long page: let the window breathe between slices.
                    co_await laterTurn();
                    if (ended && ended())
                        throw SessionEndedError();
                    slice.restart();
                }
            }
        }
        if (!more)
            co_return PagedListRead{records, bounds.maxRecords};
    }
}

QString orderedCacheText(const QString &token, const QList<QPair<QString, QJsonValue>> &members)
{
    QList<QPair<QString, QJsonValue>> all{{QStringLiteral("access_token"), token}};
    all.append(members);
    return orderedJsonObject(all);
}
