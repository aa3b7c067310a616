#include "models/files/file_directory.h"

#include "base/background_work.h"
#include "foundation/json_text_cursor.h"
#include "models/files/path_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

qint64 directoryInt(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        throw std::invalid_argument(std::string("\"") + key + "\" is missing or not a number");
    return v.toInteger();
}

QString directoryText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        throw std::invalid_argument(std::string("\"") + key + "\" is missing or not a text");
    return v.toString();
}

} // namespace

QString sortByToString(SortBy s)
{
    switch (s) {
    case SortBy::name:
        return QStringLiteral("Name");
    case SortBy::modified:
        return QStringLiteral("Modified");
    case SortBy::type:
        return QStringLiteral("Type");
    case SortBy::size:
        return QStringLiteral("Size");
    }
    return {};
}

Entry Entry::fromJson(const QJsonObject &o)
{
    Entry e;
    e.entryType = int(directoryInt(o, "entry_type"));
    e.modifiedTime = directoryInt(o, "modified_time");
    e.name = directoryText(o, "name");
    e.size = directoryInt(o, "size");
    return e;
}

FileDirectory FileDirectory::fromJson(const QJsonObject &o)
{
    FileDirectory d;
    d.id = int(directoryInt(o, "id"));
    d.path = directoryText(o, "path");
    const QJsonValue entries = o.value(QLatin1String("entries"));
    if (!entries.isArray())
        throw std::invalid_argument("\"entries\" is missing or not a list");
    const QJsonArray list = entries.toArray();
    d.entries.reserve(list.size());
    for (const QJsonValue &v : list) {
        if (!v.isObject())
            throw std::invalid_argument("an entry is not an object");
        d.entries.append(Entry::fromJson(v.toObject()));
    }
    return d;
}

namespace {

// Reads a listing in the form the core writes it ({"id", "path", "entries": [{"entry_type",
// "modified_time", "name", "size"}]}, keys in any order) straight from the text, without a
// JSON document in between: a hundred thousand entries take a fraction of the time. Anything
// else (another key, a fraction, a number too large for a double to hold exactly, a lone
// surrogate) gives none, and the caller reads the text as a JSON document instead.
class ListingScanner : JsonTextCursor {
public:
    explicit ListingScanner(QStringView text) : JsonTextCursor(text) {}

    std::optional<FileDirectory> run()
    {
        FileDirectory d;
        bool id = false, path = false, entries = false;
        if (!eat(u'{'))
            return std::nullopt;
        do {
            QString k;
            if (!key(k))
                return std::nullopt;
            if (k == QLatin1String("id") && !id) {
                qint64 n = 0;
                if (!number(n))
                    return std::nullopt;
                d.id = int(n);
                id = true;
            } else if (k == QLatin1String("path") && !path) {
                if (!string(d.path))
                    return std::nullopt;
                path = true;
            } else if (k == QLatin1String("entries") && !entries) {
                if (!list(d.entries))
                    return std::nullopt;
                entries = true;
            } else {
                return std::nullopt;
            }
        } while (eat(u','));
        if (!eat(u'}') || !id || !path || !entries)
            return std::nullopt;
        space();
        if (_p != _end)
            return std::nullopt;
        return d;
    }

private:
    bool key(QString &k) { return string(k) && eat(u':'); }
    bool number(qint64 &out)
    {
        space();
        const bool negative = _p < _end && *_p == u'-';
        if (negative)
            ++_p;
        const QChar *start = _p;
        qint64 n = 0;
        while (_p < _end && _p->unicode() >= u'0' && _p->unicode() <= u'9') {
            n = n * 10 + (_p->unicode() - u'0');
            ++_p;
        }
        const auto digits = _p - start;
        // Up to 15 digits a double holds the number exactly, as the JSON reading does.
        if (digits == 0 || digits > 15 || (digits > 1 && *start == u'0'))
            return false;
        if (_p < _end && (*_p == u'.' || *_p == u'e' || *_p == u'E'))
            return false;
        out = negative ? -n : n;
        return true;
    }
    bool entry(Entry &e)
    {
        if (!eat(u'{'))
            return false;
        int seen = 0;
        do {
            QString k;
            if (!key(k))
                return false;
            qint64 n = 0;
            if (k == QLatin1String("name") && !(seen & 1)) {
                if (!string(e.name))
                    return false;
                seen |= 1;
            } else if (k == QLatin1String("entry_type") && !(seen & 2)) {
                if (!number(n))
                    return false;
                e.entryType = int(n);
                seen |= 2;
            } else if (k == QLatin1String("modified_time") && !(seen & 4)) {
                if (!number(n))
                    return false;
                e.modifiedTime = n;
                seen |= 4;
            } else if (k == QLatin1String("size") && !(seen & 8)) {
                if (!number(n))
                    return false;
                e.size = n;
                seen |= 8;
            } else {
                return false;
            }
        } while (eat(u','));
        return eat(u'}') && seen == 15;
    }
    bool list(QList<Entry> &out)
    {
        if (!eat(u'['))
            return false;
        if (eat(u']'))
            return true;
        // A long list is read in parts side by side (on the background pool) while this thread
        // reads the last part, up to the end of the list. Each part has a cursor of its own over
        // the text, which nobody changes while it is read, and fills a list of its own.
        Parts parts;
        findParts(parts);
        QList<Entry> last;
        bool read = true;
        std::vector<std::function<void()>> jobs;
        jobs.reserve(parts.lists.size() + 1);
        jobs.emplace_back([this, &last, &read] {
            do {
                Entry e;
                if (!entry(e)) {
                    read = false;
                    break;
                }
                last.append(std::move(e));
            } while (eat(u','));
            read = read && eat(u']');
        });
        const QChar *const end = _end;
        for (size_t k = 0; k < parts.lists.size(); ++k) {
            const QChar *const from = parts.starts[k];
            const QChar *const stop = parts.starts[k + 1] - 1;
            QList<Entry> *const into = &parts.lists[k];
            char *const ok = &parts.ok[k];
            jobs.emplace_back([from, stop, end, into, ok] {
                ListingScanner part(QStringView(from, end));
                *ok = part.entriesUntil(stop, *into);
            });
        }
        runSideBySide(jobs);
        if (!read || std::find(parts.ok.begin(), parts.ok.end(), 0) != parts.ok.end())
            return false;
        if (parts.lists.empty()) {
            out = std::move(last);
            return true;
        }
        qsizetype total = last.size();
        for (const QList<Entry> &part : parts.lists)
            total += part.size();
        out.reserve(total);
        for (QList<Entry> &part : parts.lists)
            std::move(part.begin(), part.end(), std::back_inserter(out));
        std::move(last.begin(), last.end(), std::back_inserter(out));
        return true;
    }

    // The entries from here up to `stop` (the comma before the next part).
    bool entriesUntil(const QChar *stop, QList<Entry> &out)
    {
        while (true) {
            Entry e;
            if (!entry(e))
                return false;
            out.append(std::move(e));
            if (_p == stop)
                return true;
            if (_p > stop || !eat(u','))
                return false;
        }
    }

    struct Parts {
        std::vector<const QChar *> starts;
        std::vector<QList<Entry>> lists;
        std::vector<char> ok;
    };

    // When the list is long, marks where its first parts begin and moves this cursor to the last
    // part. Parts begin where "},{\"" stands: that cannot occur inside a text (its quote would
    // be escaped), so it is always the border of two entries.
    void findParts(Parts &parts)
    {
        const qsizetype length = _end - _p;
        const unsigned count = unsigned(std::clamp<qsizetype>(length / kCharsPerPart, 1, kMaxParts));
        if (count < 2)
            return;
        const QStringView rest(_p, length);
        static constexpr QStringView border = u"},{\"";
        std::vector<const QChar *> &starts = parts.starts;
        starts.push_back(_p);
        for (unsigned k = 1; k < count; ++k) {
            const qsizetype at = rest.indexOf(border, std::max(length * k / count, qsizetype(starts.back() - _p)));
            if (at < 0)
                break;
            starts.push_back(_p + at + 2);
        }
        if (starts.size() < 2)
            return;
        const size_t n = starts.size() - 1;
        parts.lists.resize(n);
        parts.ok.assign(n, 0);
        _p = starts.back();
    }

    // A part of a long list that one thread reads.
    static constexpr qsizetype kCharsPerPart = 1 << 20;
    static constexpr qsizetype kMaxParts = 4;
};

} // namespace

std::optional<FileDirectory> FileDirectory::scanListing(QStringView text)
{
    return ListingScanner(text).run();
}

FileDirectory FileDirectory::fromJsonText(const QString &text)
{
    if (auto scanned = scanListing(text))
        return std::move(*scanned);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (!doc.isObject())
        throw std::invalid_argument(("not a directory record: " + error.errorString()).toStdString());
    return fromJson(doc.object());
}

void FileDirectory::format(bool isWindows, std::optional<SortBy> sort)
{
    for (Entry &e : entries)
        e.path = PathUtil::join(path, e.name, isWindows);
    if (sort)
        changeSortStyle(*sort);
}

void FileDirectory::changeSortStyle(SortBy sortBy, bool ascending)
{
    entries = sortList(std::move(entries), sortBy, ascending);
}

void FileDirectory::clear()
{
    entries.clear();
    id = 0;
    path.clear();
    arranged.reset();
}

namespace {

// The sort keys of a listing, computed once per entry and kept side by side (the lists can
// hold a hundred thousand rows): names lower-cased into one buffer, with their first twelve
// units packed into three numbers that decide most comparisons alone.
class SortKeys {
public:
    struct Key {
        // The first twelve units of the text key, zero-padded, four to a number: names often
        // share their first four or eight ("file", "IMG_2024").
        quint64 prefix = 0;
        quint64 prefix2 = 0;
        quint64 prefix3 = 0;
        qint64 number = 0; // size or time
        quint32 begin = 0;
        quint32 length = 0;
        quint32 index = 0; // of the entry
    };

    QStringView text(const Key &k) const { return QStringView(_chars.constData() + k.begin, k.length); }
    bool textLess(const Key &a, const Key &b) const
    {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        if (a.prefix2 != b.prefix2)
            return a.prefix2 < b.prefix2;
        if (a.prefix3 != b.prefix3)
            return a.prefix3 < b.prefix3;
        return QtPrivate::compareStrings(text(a), text(b), Qt::CaseSensitive) < 0;
    }

    // The entry's name in lower case, or (byExtension) what follows its last dot.
    Key make(const Entry &e, qsizetype index, bool byExtension)
    {
        Key k;
        k.index = quint32(index);
        k.begin = quint32(_chars.size());
        const QString &name = e.name;
        bool ascii = true;
        for (QChar c : name)
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii) {
            for (QChar c : name) {
                const char16_t u = c.unicode();
                _chars.append(QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u));
            }
        } else {
            _chars.append(name.toLower());
        }
        k.length = quint32(_chars.size() - k.begin);
        if (byExtension) {
            const qsizetype dot = text(k).lastIndexOf(QLatin1Char('.'));
            if (dot >= 0) {
                k.begin += quint32(dot + 1);
                k.length -= quint32(dot + 1);
            }
        }
        const QStringView t = text(k);
        for (qsizetype i = 0; i < 4; ++i)
            k.prefix = (k.prefix << 16) | (i < t.size() ? t[i].unicode() : 0);
        for (qsizetype i = 4; i < 8; ++i)
            k.prefix2 = (k.prefix2 << 16) | (i < t.size() ? t[i].unicode() : 0);
        for (qsizetype i = 8; i < 12; ++i)
            k.prefix3 = (k.prefix3 << 16) | (i < t.size() ? t[i].unicode() : 0);
        return k;
    }
    void reserve(qsizetype chars) { _chars.reserve(chars); }

private:
    QString _chars;
};

// Sorts a long range in parts side by side (on the background pool), then merges the parts. The
// parts are apart; what `less` reads nobody changes while they are sorted.
template <class It, class Less>
void sortOnThreads(It first, It last, Less less)
{
    constexpr std::ptrdiff_t kPerThread = 16384;
    constexpr std::ptrdiff_t kMaxThreads = 4;
    const std::ptrdiff_t n = last - first;
    const std::ptrdiff_t parts = std::clamp<std::ptrdiff_t>(n / kPerThread, 1, kMaxThreads);
    if (parts < 2) {
        std::sort(first, last, less);
        return;
    }
    std::vector<It> bounds;
    for (std::ptrdiff_t k = 0; k <= parts; ++k)
        bounds.push_back(first + n * k / parts);
    std::vector<std::function<void()>> jobs;
    for (std::ptrdiff_t k = 0; k < parts; ++k)
        jobs.emplace_back([from = bounds[size_t(k)], to = bounds[size_t(k) + 1], less] { std::sort(from, to, less); });
    runSideBySide(jobs);
    for (std::ptrdiff_t width = 1; width < parts; width *= 2)
        for (std::ptrdiff_t i = 0; i + width < parts; i += 2 * width)
            std::inplace_merge(bounds[size_t(i)], bounds[size_t(i + width)], bounds[size_t(std::min(i + 2 * width, parts))], less);
}

// The order of a listing's entries: the index of the entry each place takes.
std::vector<quint32> sortOrder(const QList<Entry> &entries, SortBy sortBy, bool ascending)
{
    using Key = SortKeys::Key;
    SortKeys keys;
    std::vector<Key> folders, files;
    const qsizetype n = entries.size();
    std::vector<quint32> out;
    out.reserve(size_t(n));
    const auto take = [&out](const std::vector<Key> &order) {
        for (const Key &k : order)
            out.push_back(k.index);
    };
    if (sortBy == SortBy::modified) {
        // Newest first when ascending; oldest first otherwise; folders and files mixed.
        std::vector<Key> all(static_cast<size_t>(n));
        for (qsizetype i = 0; i < n; ++i) {
            all[size_t(i)].number = entries.at(i).modifiedTime;
            all[size_t(i)].index = quint32(i);
        }
        sortOnThreads(all.begin(), all.end(), [](const Key &a, const Key &b) { return a.number > b.number; });
        if (!ascending)
            std::reverse(all.begin(), all.end());
        take(all);
        return out;
    }
    folders.reserve(size_t(n));
    files.reserve(size_t(n));
    if (sortBy != SortBy::size) {
        qsizetype chars = 0;
        for (const Entry &e : std::as_const(entries))
            chars += e.name.size();
        keys.reserve(chars);
    }
    for (qsizetype i = 0; i < n; ++i) {
        const Entry &e = entries.at(i);
        if (e.entryType <= 3) {
            folders.push_back(keys.make(e, i, false));
        } else if (sortBy == SortBy::size) {
            // The size order needs no name key.
            Key k;
            k.number = e.size;
            k.index = quint32(i);
            files.push_back(k);
        } else {
            files.push_back(keys.make(e, i, sortBy == SortBy::type));
        }
    }
    const auto byText = [&keys](const Key &a, const Key &b) { return keys.textLess(a, b); };
    sortOnThreads(folders.begin(), folders.end(), byText);
    if (sortBy == SortBy::size)
        sortOnThreads(files.begin(), files.end(), [](const Key &a, const Key &b) { return a.number > b.number; });
    else
        sortOnThreads(files.begin(), files.end(), byText);
    if (!ascending) {
        std::reverse(folders.begin(), folders.end());
        std::reverse(files.begin(), files.end());
    }
    take(folders);
    take(files);
    return out;
}

} // namespace

QList<Entry> sortList(const QList<Entry> &entries, SortBy sortBy, bool ascending)
{
    QList<Entry> out;
    out.reserve(entries.size());
    for (const quint32 i : sortOrder(entries, sortBy, ascending))
        out.append(entries.at(i));
    return out;
}

namespace {
// Puts each entry in its place of `order`, where it is, one cycle of the order at a time: no
// second list.
void applyOrder(QList<Entry> &entries, const std::vector<quint32> &order)
{
    std::vector<bool> placed(order.size());
    for (size_t start = 0; start < order.size(); ++start) {
        if (placed[start])
            continue;
        Entry first = std::move(entries[qsizetype(start)]);
        size_t at = start;
        while (true) {
            placed[at] = true;
            const size_t from = order[at];
            if (from == start) {
                entries[qsizetype(at)] = std::move(first);
                break;
            }
            entries[qsizetype(at)] = std::move(entries[qsizetype(from)]);
            at = from;
        }
    }
}

// Listings at least this long get their paths made side by side with their order.
constexpr qsizetype kPathsBesideSort = 20000;
} // namespace

QList<Entry> sortList(QList<Entry> &&entries, SortBy sortBy, bool ascending)
{
    applyOrder(entries, sortOrder(entries, sortBy, ascending));
    return std::move(entries);
}

void FileDirectory::arrange(const Arrangement &a)
{
    // On a long listing the paths are made side by side with the order: from a copy of the names
    // into a list of their own, which the entries take once both are done. Nothing of the
    // entries is written while the order reads them.
    const qsizetype n = entries.size();
    if (n < kPathsBesideSort) {
        for (Entry &e : entries)
            e.path = PathUtil::join(path, e.name, a.isWindows);
        applyOrder(entries, sortOrder(std::as_const(entries), a.sortBy, a.ascending));
        arranged = a;
        return;
    }
    QList<QString> names;
    names.reserve(n);
    for (const Entry &e : std::as_const(entries))
        names.append(e.name);
    std::vector<QString> paths(static_cast<size_t>(n));
    std::vector<quint32> order;
    std::vector<std::function<void()>> jobs;
    jobs.emplace_back([this, &order, &a] { order = sortOrder(std::as_const(entries), a.sortBy, a.ascending); });
    jobs.emplace_back([&paths, names = std::move(names), dir = path, windows = a.isWindows] {
        for (qsizetype i = 0; i < names.size(); ++i)
            paths[size_t(i)] = PathUtil::join(dir, names.at(i), windows);
    });
    runSideBySide(jobs);
    for (qsizetype i = 0; i < n; ++i)
        entries[i].path = std::move(paths[size_t(i)]);
    applyOrder(entries, order);
    arranged = a;
}

void SelectedItems::add(const Entry &e)
{
    if (e.isDrive() || _items.contains(e))
        return;
    _items.append(e);
    emit changed();
}

void SelectedItems::remove(const Entry &e)
{
    if (_items.removeAll(e) > 0)
        emit changed();
}

void SelectedItems::clear()
{
    if (_items.isEmpty())
        return;
    _items.clear();
    emit changed();
}

void SelectedItems::selectAll(const QList<Entry> &entries)
{
    _items = entries;
    emit changed();
}

void SelectedItems::setItems(const QList<Entry> &items)
{
    _items = items;
    emit changed();
}

bool SelectedItems::valid() const
{
    return std::any_of(_items.begin(), _items.end(), [](const Entry &e) { return !e.isDrive(); });
}
