/*
 * Presents the controller's current directory as a three-column table and paints its rows. The
 * model copies no entries: it keeps the positions of those that pass the search text and reads
 * names, times, sizes and selection from the controller on request. A directory change resets the
 * model, while job, selection and context changes only announce the roles they affect. The
 * delegate asks for those roles cell by cell, so what it highlights is the controller's selection
 * and not the view's own.
 */
#include "pages/file_list_model.h"

#include "models/files/path_util.h"

#include "foundation/text_format.h"
#include "foundation/translate.h"
#include "models/files/file_model.h"
#include "widgets/controls/plain_tooltip.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace {

// SourceIn keeps the alpha of the drawn icon and replaces its colour, so one shape can serve in
// any tint. The painter is ended before the pixmap is handed to the icon.
QIcon tinted(const QString &path, const QColor &color)
{
    QIcon base(path);
    QPixmap pm = base.pixmap(QSize(48, 48));
    QPainter p(&pm);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), color);
    p.end();
    return QIcon(pm);
}

} // namespace

FileListModel::FileListModel(FileController *controller, QObject *parent) : QAbstractTableModel(parent), _controller(controller)
{
    _titles = {QStringLiteral("Name"), QStringLiteral("Modified"), QStringLiteral("Size")};
    connect(controller, &FileController::directoryChanged, this, &FileListModel::reload);
    // A paused transfer's partly written entry is marked until the transfer goes on.
    connect(&controller->jobController(), &JobController::tableChanged, this, [this] {
        // With no rows the last index would be row -1, hence the check. Only the Size column
        // carries the partial mark, so the other cells need no repaint.
        if (!_rows.empty())
            emit dataChanged(index(0, SizeColumn), index(int(_rows.size()) - 1, SizeColumn), {Qt::DisplayRole, Qt::ToolTipRole});
    });
    connect(&controller->selectedItems(), &SelectedItems::changed, this, [this] {
        if (!_rows.empty())
            emit dataChanged(index(0, 0), index(int(_rows.size()) - 1, 2), {SelectedRole});
    });
    rebuildRows();
}

// Each row stores a position in the entry list, in the list's order. With a.txt, b.log, c.txt and
// the search text ".txt", the rows become 0 and 2, so row 1 shows c.txt. The match is
// case-sensitive. The positions fit only the list they were built from and must be rebuilt when it
// changes.
void FileListModel::rebuildRows()
{
    const QList<Entry> &entries = _controller->directory().entries;
    _rows.clear();
    _rows.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i)
        if (_searchText.isEmpty() || entries[i].name.contains(_searchText, Qt::CaseSensitive))
            _rows.push_back(i);
}

void FileListModel::reload()
{
    beginResetModel();
    rebuildRows();
    endResetModel();
}

void FileListModel::setSearchText(const QString &text)
{
    // A reset makes views drop their indexes, so an unchanged text must not cause one.
    if (text == _searchText)
        return;
    _searchText = text;
    reload();
}

void FileListModel::setHeaderTitles(QStringList titles)
{
    if (titles == _titles)
        return;
    _titles = std::move(titles);
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// An empty path clears the mark. All three columns are announced because the outline runs across
// the whole row.
void FileListModel::setContextEntryPath(const QString &path)
{
    _contextPath = path;
    if (!_rows.empty())
        emit dataChanged(index(0, 0), index(int(_rows.size()) - 1, 2), {ContextRole});
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}
int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

// The row must lie within the filtered rows; data() checks this first. The reference points into
// the controller's list, so don't keep it across a directory change.
const Entry &FileListModel::entryAt(int row) const
{
    return _controller->directory().entries.at(_rows.at(size_t(row)));
}

// Searches the filtered rows only: an entry hidden by the search text gives -1, just like an
// unknown path.
int FileListModel::rowOfPath(const QString &path) const
{
    for (size_t r = 0; r < _rows.size(); ++r)
        if (entryAt(int(r)).path == path)
            return int(r);
    return -1;
}

QString FileListModel::modifiedText(const Entry &e)
{
    if (e.isDrive())
        return QStringLiteral(" ");
    return e.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("   ");
}

QString FileListModel::sizeText(const Entry &e)
{
    // Types below 4 are the ones painted as drives or folders; they show no size.
    return e.entryType < 4 ? QString() : readableFileSize(double(e.size));
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(_rows.size()))
        return {};
    const Entry &e = entryAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (index.column() == NameColumn) {
            // One line, as every other view shows the name: escaped so that names that differ
            // look different.
            const QString shown = PathUtil::displayText(e.name);
            return role == Qt::DisplayRole ? nonBreaking(shown) : plainTooltip(shown);
        }
        if (index.column() == ModifiedColumn)
            return modifiedText(e);
        // Only the Size column gets here, as the other two have returned. An entry without a size
        // shows the mark alone, without a leading space.
        if (_controller->jobController().isPartialDestination(e.path, _controller->isLocal)) {
            const QString mark = translate(_controller->window(), QStringLiteral("Partial: resume the paused transfer to complete it"));
            const QString size = sizeText(e);
            return role == Qt::ToolTipRole
                       ? plainTooltip(mark)
                       : (size.isEmpty() ? QString() : size + QStringLiteral(" ")) + translate(_controller->window(), QStringLiteral("(partial)"));
        }
        return sizeText(e);
    case EntryTypeRole:
        return e.entryType;
    case SelectedRole:
        return _controller->selectedItems().contains(e);
    case PathRole:
        return e.path;
    case ContextRole:
        return !_contextPath.isEmpty() && e.path == _contextPath;
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return _titles.value(section);
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the area outside the rows. Only it accepts drops, so a single
    // row is not a drop target.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList FileListModel::mimeTypes() const
{
    return {QString::fromLatin1(kMimeType), QStringLiteral("text/uri-list")};
}

QMimeData *FileListModel::mimeData(const QModelIndexList &) const
{
    // What is dragged is the pane's selection (not the pressed rows alone).
    auto *mime = new QMimeData;
    QJsonArray list;
    QList<QUrl> urls;
    for (const Entry &e : _controller->selectedItems().items()) {
        list.append(QJsonObject{{"path", e.path}, {"name", e.name}, {"entry_type", e.entryType}, {"size", e.size}, {"modified_time", e.modifiedTime}});
        // Other programs can open URLs of local files only; a remote pane's drag carries just the
        // model's own format.
        if (_controller->isLocal)
            urls << PathUtil::localUrlOfText(e.path);
    }
    // The pane is identified by its controller's address in hexadecimal, which has meaning only
    // inside this process and while that controller exists.
    const QJsonObject payload{{"is_local", _controller->isLocal}, {"entries", list}, {"pane", QString::number(quintptr(_controller), 16)}};
    mime->setData(QString::fromLatin1(kMimeType), QJsonDocument(payload).toJson(QJsonDocument::Compact));
    if (!urls.isEmpty())
        mime->setUrls(urls);
    return mime;
}

// The icons are tinted once here, so painting a cell doesn't render them again.
FileListDelegate::FileListDelegate(QObject *parent)
    : QStyledItemDelegate(parent), _folder(tinted(QStringLiteral(":/assets/files/folder.svg"), QColor(0x8a, 0x8f, 0x98))),
      _file(tinted(QStringLiteral(":/assets/files/file.svg"), QColor(0x8a, 0x8f, 0x98))),
      _drive(tinted(QStringLiteral(":/assets/files/hard_drive.svg"), QColor(0x60, 0x64, 0x6b)))
{
}

QSize FileListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight);
}

void FileListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const bool selected = index.data(FileListModel::SelectedRole).toBool();
    const bool context = index.data(FileListModel::ContextRole).toBool();
    const QPalette &pal = option.palette;
    const QRect r = option.rect;
    // One rounded row across the three cells: each cell paints its part of it.
    QColor bg = selected ? QColor(0x2c, 0x8c, 0xff) : pal.color(QPalette::Base);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(r, pal.color(QPalette::Window));
    QRectF rowRect = r.adjusted(0, 1, 0, -1);
    // Inner edges reach 8 pixels past the cell, more than the corner radius of 5, so the clip cuts
    // the rounding off there. A Name cell from 0 to 100 gets a shape from 2 to 108, whose right
    // corners begin at 103: its left side is round and its right side straight. This relies on
    // Name being leftmost and Size rightmost.
    if (index.column() == FileListModel::NameColumn)
        rowRect.adjust(2, 0, 8, 0);
    else if (index.column() == FileListModel::SizeColumn)
        rowRect.adjust(-8, 0, -2, 0);
    else
        rowRect.adjust(-8, 0, 8, 0);
    QPainterPath path;
    path.addRoundedRect(rowRect, 5, 5);
    painter->setClipRect(r);
    painter->fillPath(path, bg);
    if (context) {
        painter->setPen(QPen(QColor(0x2c, 0x8c, 0xff), 1));
        painter->drawPath(path);
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    QRect textRect = r.adjusted(6, 0, -4, 0);
    if (index.column() == FileListModel::NameColumn) {
        const int type = index.data(FileListModel::EntryTypeRole).toInt();
        const QIcon &icon = type == 3 ? _drive : (type < 4 ? _folder : _file);
        const QRect iconRect(textRect.left(), r.top() + (r.height() - 16) / 2, 16, 16);
        if (type == 3)
            painter->setOpacity(0.7);
        icon.paint(painter, iconRect);
        painter->setOpacity(1.0);
        // right() is the last pixel inside the rectangle. In a cell starting at 0 the icon covers
        // 6 to 21 and the text starts at 27.
        textRect.setLeft(iconRect.right() + 6);
        painter->setPen(selected ? QColor(Qt::white) : pal.color(QPalette::Text));
    } else {
        QFont f = painter->font();
        f.setPixelSize(index.column() == FileListModel::ModifiedColumn ? 12 : 11);
        painter->setFont(f);
        QColor c = selected ? QColor(255, 255, 255, 178) : QColor(Qt::gray);
        painter->setPen(c);
    }
    // The text is shortened with the metrics of the painter's current font, so the font has to be
    // set before this.
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}
