/*
 * Turns the bodies of web API answers into JSON or into a readable error text, and fetches paged
 * lists on top of that. The JSON decoders first check that the bytes are strict UTF-8, then parse
 * and demand the right outer shape; a body that fails either is reported by throwing a
 * WebApiError. Answers to actions go another way: their outcome comes back as a string, empty for
 * success. The paged fetch is a coroutine that awaits one page after another, hands the content to
 * the caller's callbacks and stops at the first error.
 */
#include "models/web_api_decode.h"

#include "foundation/ordered_json.h"
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/home_tab.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/window_context.h"
#include "base/background_work.h"
#include "base/deferred_resume.h"
#include "base/task.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrlQuery>
#include <tuple>

namespace {

QString strictUtf8(const QByteArray &body)
{
    // Stateless makes a sequence cut off at the end of the body an error; a decoder with state
    // would keep those bytes for a next call and report nothing.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoding, so hasError() has a meaning only after
    // this line.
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
                        ? QStringLiteral("FormatException: %1 (at offset %2)").arg(e.errorString()).arg(e.offset)
                        : QStringLiteral("FormatException: not a JSON %1").arg(wantList ? QStringLiteral("list") : QStringLiteral("object"));
    return {};
}

QJsonDocument decodeOrFail(const QByteArray &body, int status, bool wantList)
{
    const QString text = strictUtf8(body);
    QString decoderError;
    const QJsonDocument doc = decodeJson(body, wantList, &decoderError);
    if (decoderError.isEmpty())
        return doc;
    // A body of 1 to 127 characters is quoted as the error itself; an empty or longer one gives
    // way to the parser's text. Status 502 with the body "Bad Gateway" throws "HTTP 502, Bad
    // Gateway", while status 200 leaves the prefix out.
    const QString detail = !text.isEmpty() && text.size() < 128 ? text : decoderError;
    throw WebApiError(status == 200 ? detail : QStringLiteral("HTTP %1, %2").arg(status).arg(detail));
}

} // namespace

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

HttpHeaders loginHttpHeaders(WindowContext &window, bool json)
{
    HttpHeaders headers = json ? getJsonHttpHeaders(window) : getHttpHeaders(window);
    // With an empty token only the scheme word and its space remain, so the call ends here before
    // a request is made.
    if (headers.value(QStringLiteral("Authorization")) == QLatin1String("Bearer "))
        throw WebApiError(QStringLiteral("not logged in"));
    return headers;
}

QJsonObject _jsonDecodeRespMap(const QByteArray &body, int status)
{
    return decodeOrFail(body, status, false).object();
}

QJsonObject jsonDecodeObject(const QByteArray &body)
{
    // Called for its throw alone: unlike decodeOrFail, the errors here never quote the body.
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

// The empty string means success and takes both status 200 and an empty body. Any other answer
// yields a text: an object without "error" gives "null".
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
    // Still empty when the body is not an object or its "error" is "". Status 500 with the body
    // "oops" then gives "HTTP 500, oops", status 200 just "oops".
    if (error.isEmpty()) {
        if (response.statusCode != 200)
            error = QStringLiteral("HTTP %1").arg(response.statusCode);
        if (!response.body.isEmpty())
            error += (error.isEmpty() ? QString() : QStringLiteral(", ")) + response.body;
    }
    if (error.isEmpty())
        error = QStringLiteral("unknown error");
    return error;
}

Task<void> pullPaged(WindowContext &window, QString url, HttpMethod method, HttpHeaders headers, QList<QPair<QString, QString>> extraQuery,
                     std::function<void(const QJsonValue &)> onElement, std::function<void(int)> onStatus,
                     std::function<QString(const QString &)> mapError, PageMaker makeInBackground)
{
    // The window is held by reference and may go away during an await, so it is watched here and
    // checked before each request.
    QPointer<WindowContext> w(&window);
    const QUrl parsed(url);
    qint64 total = 0;
    for (int current = 1;; ++current) {
        QUrl page;
        page.setScheme(parsed.scheme());
        page.setHost(parsed.host());
        page.setPort(parsed.port());
        // The path stays encoded on both sides; the default mode of setPath would encode its
        // percent signs again, turning "%20" into "%2520". A query in `url` itself is not carried
        // over.
        page.setPath(parsed.path(QUrl::FullyEncoded), QUrl::TolerantMode);
        // Written by hand: an empty value keeps its "=" ("accessible="), which QUrlQuery drops.
        QString query = QStringLiteral("current=%1&pageSize=100").arg(current);
        for (const auto &[k, v] : extraQuery)
            query += u'&' + QString::fromLatin1(QUrl::toPercentEncoding(k)) + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(v));
        page.setQuery(query, QUrl::StrictMode);
        if (!w)
            throw WebApiError(QStringLiteral("The window is gone"));
        HttpService service(*w);
        auto awaited1 = service.sendRequest(page, method, headers);
        const HttpResponse resp = co_await std::move(awaited1);
        if (onStatus)
            onStatus(resp.statusCode);
        QJsonObject o;
        std::function<void()> handOver;
        // With makeInBackground set, onElement is never called: the worker builds the page's
        // result, and the function it returns is run below, after the await. It must therefore not
        // touch widgets.
        if (makeInBackground) {
            auto making = runInBackground([bytes = resp.bodyBytes, status = resp.statusCode, makeInBackground] {
                QJsonObject answer = _jsonDecodeRespMap(bytes, status);
                std::function<void()> made;
                if (status == 200 && !answer.contains(QLatin1String("error")) && answer.contains(QLatin1String("total")) &&
                    answer.value(QLatin1String("data")).isArray()) {
                    made = makeInBackground(answer.value(QLatin1String("data")).toArray());
                    answer.remove(QLatin1String("data")); // its elements are let go of here, not on the caller's thread
                }
                return std::pair<QJsonObject, std::function<void()>>(std::move(answer), std::move(made));
            });
            std::tie(o, handOver) = co_await std::move(making);
        } else if (resp.bodyBytes.size() > kBackgroundDecodeBytes) {
            auto decoding = runInBackground([bytes = resp.bodyBytes, status = resp.statusCode] { return _jsonDecodeRespMap(bytes, status); });
            o = co_await std::move(decoding);
        } else {
            o = _jsonDecodeRespMap(resp.bodyBytes, resp.statusCode);
        }
        // Looked at before the status, so the server's own text wins over a bare "HTTP 500".
        if (o.contains(QLatin1String("error"))) {
            const QJsonValue e = o.value(QLatin1String("error"));
            // QJsonDocument writes only arrays and objects, so another value is wrapped and the
            // brackets cut off: 42 becomes "[42]", then "42".
            const QString text =
                e.isString() ? e.toString() : QString::fromUtf8(QJsonDocument(QJsonArray{e}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
            throw WebApiError(mapError ? mapError(text) : text);
        }
        if (resp.statusCode != 200)
            throw WebApiError(QStringLiteral("HTTP %1").arg(resp.statusCode));
        if (o.contains(QLatin1String("total"))) {
            const QJsonValue t = o.value(QLatin1String("total"));
            // The first total other than zero holds for the whole run; later pages cannot change
            // it. A fraction such as 2.5 throws.
            if (total == 0) {
                if (!t.isDouble() || t.toDouble() != double(t.toInteger()))
                    throw WebApiError(QStringLiteral("\"total\" is not an integer"));
                total = t.toInteger();
            }
            const QJsonValue data = o.value(QLatin1String("data"));
            if (handOver) {
                handOver();
            } else if (data.isArray()) {
                const QJsonArray elements = data.toArray();
                QElapsedTimer slice;
                slice.start();
                for (const QJsonValue &element : elements) {
                    onElement(element);
                    if (slice.nsecsElapsed() >= guiSliceBudgetNs()) {
                        // A long page: let the window breathe between slices.
                        co_await laterTurn();
                        slice.restart();
                    }
                }
            }
        }
        // A total of 250 ends after page 3 (300 >= 250). Without a total it stays 0, so the first
        // page is the last.
        if (qint64(current) * 100 >= total)
            co_return;
    }
}

QString orderedCacheText(const QString &token, const QList<QPair<QString, QJsonValue>> &members)
{
    // A list of pairs keeps the token first; a QJsonObject would sort its keys.
    QList<QPair<QString, QJsonValue>> all{{QStringLiteral("access_token"), token}};
    all.append(members);
    return orderedJsonObject(all);
}
