#pragma once

#include "foundation/http_service.h"
#include "models/account/account_session.h"
#include "base/task.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <utility>
#include <functional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

class WindowContext;

// A failed web API answer; its text is what the callers log and show.
class WebApiError : public std::runtime_error {
public:
    explicit WebApiError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The text of any failure of a web API call.
QString errorText(const std::exception &e);

// The headers of a request that needs a login: "Authorization" with the stored token, and
// with json the JSON content type. Throws WebApiError when no token is stored: such a request
// is not sent at all rather than sent with an empty token (after a refused token, while the
// login is being cleared, the pulls and changes that were already under way end here).
HttpHeaders loginHttpHeaders(WindowContext &window, bool json);
// The same for a request of a sign-in: its own token, whatever is stored by now. Throws
// WebApiError when the sign-in has ended: nothing of it is sent any more.
HttpHeaders sessionHttpHeaders(const AccountSession &session, bool json);
// The failure of a request whose sign-in ended before or while it ran.
class SessionEndedError : public std::runtime_error {
public:
    SessionEndedError() : std::runtime_error("signed out") {}
};

// The body as a JSON object (or list): strict UTF-8, then JSON. Failure: the server's own words
// when the body is a text of 1 to 127 characters (trimmed, control characters escaped), else
// the decoder's error (a longer or empty body, or the start of a JSON document cut short);
// "HTTP <status>, " before it unless the status is 200.
QJsonObject _jsonDecodeRespMap(const QByteArray &body, int status);
QJsonArray _jsonDecodeRespList(const QByteArray &body, int status);
// The body as a JSON object (strict UTF-8, then JSON); failure: the decoder's error alone,
// whatever the body and the status.
QJsonObject jsonDecodeObject(const QByteArray &body);
// The error text of an action answer; empty means success.
QString _jsonDecodeActionResp(const HttpResponse &response);

// The bounds of one paged pull: a server that lists without end (a "total" far ahead, a new
// page for every request, the same page again) ends the pull with a PagedListError instead
// of costing the program its memory and a core.
struct PagedListBounds {
    // Records received in all pages (the same record sent twice counts twice), and the most a
    // "total" may announce: three times the largest lists users keep (60,000 devices, books
    // of 100,000 peers).
    qint64 maxRecords = 300000;
    // The bytes of all pages together.
    qint64 maxBytes = qint64(192) << 20;
    // The whole pull; each page has its own, shorter, bound as well.
    std::chrono::milliseconds maxTime{std::chrono::minutes(10)};

    // What pulls get; tests lower them.
    static PagedListBounds defaults();
    static void setDefaults(const PagedListBounds &bounds);
};

// A page answered with success whose list cannot be read (its "data" is not a list): the
// server speaks something else than a list, and the caller keeps what it showed.
class UnreadablePageError : public WebApiError {
public:
    using WebApiError::WebApiError;
};

// A paged pull stopped by its bounds: what it had read is incomplete and the caller keeps
// what it showed before. Its text, for the user, is in the window's language.
class PagedListError : public WebApiError {
public:
    using WebApiError::WebApiError;
};

// What a paged pull that ended well read: the records of all its pages (the same record sent
// twice counts twice) and the most it would take. A list that reached its bound is kept, and
// the caller says so where the list is shown: one record more and the next pull fails.
struct PagedListRead {
    qint64 records = 0;
    qint64 bound = 0;
    bool full() const { return bound > 0 && records >= bound; }
};

// A paged list: pages "current" 1, 2, ... of "pageSize" 100 (then the extra query), until
// page x 100, or the different records brought so far, reach the "total" of the latest page.
// Each element of "data" goes to onElement; every page's status to onStatus. Throws WebApiError
// on an "error", a status other than 200, a "data" that is not a list or an unreadable answer;
// mapError may rewrite the server's "error" text. Throws
// PagedListError when the pull goes past PagedListBounds, or when a page before the end brings
// no record that earlier pages did not already bring (an empty page, or one sent again).
//
// With makeInBackground, every page is decoded on a worker thread and its "data" elements
// are given to makeInBackground there; what it returns runs on the calling thread once the
// page has passed the checks above, to hand the made records over (onElement is then not
// used). A list of tens of thousands of records is then neither made nor, later, freed on the
// GUI thread: freeing hundreds of thousands of small blocks that the GUI thread allocated
// leaves its heap with work that the next allocations there pay for (tens of milliseconds in
// the middle of a paint). The hand-over is told the list's total as that page gave it, so that
// what receives the records can make room for all of them at once.
//
// maxRecords, when above 0, bounds this list's records below PagedListBounds::maxRecords: a
// list whose every record costs the program more than a line (a shared book is a model of its
// own) ends sooner.
//
// ended, when given, is asked before every page and while it runs: once it answers true the
// page under way is stopped, no further page is sent, nothing more is handed on, and the pull
// throws SessionEndedError.
using PageMaker = std::function<std::function<void(qint64 total)>(const QJsonArray &elements)>;
Task<PagedListRead> pullPaged(WindowContext &window, QString url, HttpMethod method, HttpHeaders headers, QList<QPair<QString, QString>> extraQuery,
                              std::function<void(const QJsonValue &)> onElement, std::function<void(int)> onStatus = {},
                              std::function<QString(const QString &)> mapError = {}, PageMaker makeInBackground = {}, qint64 maxRecords = 0,
                              std::function<bool()> ended = {});

// Merges records into a list by key: a record replaces the first entry with the same key in
// place, else it is appended. An index of the keys keeps it linear in their number (tens of
// thousands of devices).
template <class T>
class KeyedMerge {
public:
    explicit KeyedMerge(QList<T> &list, std::function<QString(const T &)> key) : _list(list), _key(std::move(key))
    {
        for (qsizetype i = 0; i < _list.size(); ++i)
            if (!_at.contains(_key(_list.at(i))))
                _at.insert(_key(_list.at(i)), i);
    }
    // Room for n records in all, told before they come (a paged list's total): tens of
    // thousands of records added one by one otherwise copy the list and rehash the index each
    // time they outgrow it, a step of tens of milliseconds at the largest. A total that keeps
    // growing a little at a time still grows the list by half at least.
    void reserve(qsizetype n)
    {
        if (n <= _list.capacity())
            return;
        n = std::max(n, _list.capacity() + _list.capacity() / 2);
        _list.reserve(n);
        _at.reserve(n);
    }
    void add(T record)
    {
        const QString key = _key(record);
        const auto it = _at.constFind(key);
        if (it != _at.constEnd()) {
            _list[it.value()] = std::move(record);
            return;
        }
        _at.insert(key, _list.size());
        _list.append(std::move(record));
    }

    // Hands over the index of the keys (to be freed elsewhere: tens of thousands of keys); no
    // record may be added after.
    QHash<QString, qsizetype> takeIndex() { return std::exchange(_at, {}); }

private:
    QList<T> &_list;
    std::function<QString(const T &)> _key;
    QHash<QString, qsizetype> _at;
};

// Answers larger than this are decoded on a worker thread, and the elements of a page are
// handed over in slices of a few milliseconds, so that a long list does not hold up the window.
inline constexpr qsizetype kBackgroundDecodeBytes = 256 * 1024;

// A cache text handed to the core: {"access_token": token, then the members in order}.
QString orderedCacheText(const QString &token, const QList<QPair<QString, QJsonValue>> &members);
