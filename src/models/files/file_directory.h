#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

// One row of a listing. Kinds below 3 are folders, 3 a drive, 4 and above files.
struct Entry {
    int entryType = 4;
    qint64 modifiedTime = 0; // seconds since the epoch
    QString name;
    QString path; // full path, set by FileDirectory::format or by whoever knows it
    qint64 size = 0;

    bool isDrive() const { return entryType == 3; }
    bool isDirectory() const { return entryType < 3; }
    QDateTime lastModified() const { return QDateTime::fromMSecsSinceEpoch(modifiedTime * 1000); }
    // Every key is required with its type; throws std::invalid_argument otherwise.
    static Entry fromJson(const QJsonObject &o);
    bool operator==(const Entry &o) const { return path == o.path && name == o.name && entryType == o.entryType; }
};

enum class SortBy { name, modified, type, size };
QString sortByToString(SortBy s);

// How a listing's entries were given their paths and sorted.
struct Arrangement {
    bool isWindows = false;
    SortBy sortBy = SortBy::name;
    bool ascending = true;
    bool operator==(const Arrangement &) const = default;
};

// One listing: the job id (0 for a plain read) and the directory's path.
struct FileDirectory {
    QList<Entry> entries;
    int id = 0;
    QString path;
    // Set where the listing was arranged before it reached its pane (off the GUI thread).
    std::optional<Arrangement> arranged;

    // Throws std::invalid_argument when a key is missing or of another type.
    static FileDirectory fromJson(const QJsonObject &o);
    static FileDirectory fromJsonText(const QString &text);
    // The listing read straight from text in the core's own form; none for any other form
    // (fromJsonText then reads it as a JSON document).
    static std::optional<FileDirectory> scanListing(QStringView text);
    // Sets each entry's path from the directory's path and sorts ascending by `sort`.
    void format(bool isWindows, std::optional<SortBy> sort);
    void changeSortStyle(SortBy sortBy, bool ascending = true);
    // format, then the order asked for; notes the arrangement.
    void arrange(const Arrangement &a);
    void clear();
};

// The sort of a listing: folders (and drives) first by name, then files by the key.
QList<Entry> sortList(const QList<Entry> &entries, SortBy sortBy, bool ascending);
// The same, taking the entries over (they are moved, not copied).
QList<Entry> sortList(QList<Entry> &&entries, SortBy sortBy, bool ascending);

struct DirectoryOptions {
    QString home;
    bool showHidden = false;
    bool isWindows = false;
    void clear() { *this = DirectoryOptions{}; }
};

// The selection of one pane; drives are never taken one by one.
class SelectedItems : public QObject {
    Q_OBJECT
public:
    explicit SelectedItems(bool isLocal, QObject *parent = nullptr) : QObject(parent), isLocal(isLocal) {}
    const bool isLocal;
    const QList<Entry> &items() const { return _items; }
    bool contains(const Entry &e) const { return _items.contains(e); }
    void add(const Entry &e);
    void remove(const Entry &e);
    void clear();
    void selectAll(const QList<Entry> &entries);
    // Something that is not a drive is selected.
    bool valid() const;
    // Replaces the whole selection at once (one notification).
    void setItems(const QList<Entry> &items);

signals:
    void changed();

private:
    QList<Entry> _items;
};
