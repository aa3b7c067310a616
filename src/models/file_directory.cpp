#include "models/file_directory.h"

#include "models/path_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <stdexcept>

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

QString extensionKey(const QString &lowerName)
{
    const int dot = lowerName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? lowerName : lowerName.mid(dot + 1);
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

FileDirectory FileDirectory::fromJsonText(const QString &text)
{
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

void FileDirectory::changeSortStyle(SortBy sortBy, bool ascending) { entries = sortList(entries, sortBy, ascending); }

void FileDirectory::arrange(const Arrangement &a)
{
    format(a.isWindows, a.sortBy);
    if (!a.ascending)
        changeSortStyle(a.sortBy, false);
    arranged = a;
}

void FileDirectory::clear()
{
    entries.clear();
    id = 0;
    path.clear();
    arranged.reset();
}

QList<Entry> sortList(const QList<Entry> &entries, SortBy sortBy, bool ascending)
{
    // Keys are computed once per entry: the lists can hold a hundred thousand rows.
    struct Keyed {
        QString key;
        QString lowerName;
        const Entry *e;
    };
    QList<Entry> out;
    out.reserve(entries.size());
    if (sortBy == SortBy::modified) {
        std::vector<const Entry *> all;
        all.reserve(entries.size());
        for (const Entry &e : entries)
            all.push_back(&e);
        // Newest first when ascending; oldest first otherwise; folders and files mixed.
        std::stable_sort(all.begin(), all.end(), [](const Entry *a, const Entry *b) { return a->modifiedTime > b->modifiedTime; });
        if (!ascending)
            std::reverse(all.begin(), all.end());
        for (const Entry *e : all)
            out.append(*e);
        return out;
    }
    std::vector<Keyed> folders, files;
    folders.reserve(size_t(entries.size()));
    files.reserve(size_t(entries.size()));
    for (const Entry &e : entries) {
        if (e.entryType <= 3) {
            folders.push_back(Keyed{QString(), e.name.toLower(), &e});
        } else if (sortBy == SortBy::size) {
            // The size order needs no name key.
            files.push_back(Keyed{QString(), QString(), &e});
        } else {
            Keyed k{QString(), e.name.toLower(), &e};
            if (sortBy == SortBy::type)
                k.key = extensionKey(k.lowerName);
            files.push_back(std::move(k));
        }
    }
    auto byName = [](const Keyed &a, const Keyed &b) { return a.lowerName < b.lowerName; };
    std::sort(folders.begin(), folders.end(), byName);
    switch (sortBy) {
    case SortBy::name:
        std::sort(files.begin(), files.end(), byName);
        break;
    case SortBy::type:
        std::sort(files.begin(), files.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
        break;
    case SortBy::size:
        std::sort(files.begin(), files.end(), [](const Keyed &a, const Keyed &b) { return a.e->size > b.e->size; });
        break;
    case SortBy::modified:
        break;
    }
    if (!ascending) {
        std::reverse(folders.begin(), folders.end());
        std::reverse(files.begin(), files.end());
    }
    for (const Keyed &k : folders)
        out.append(*k.e);
    for (const Keyed &k : files)
        out.append(*k.e);
    return out;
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
