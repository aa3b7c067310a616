#pragma once

#include "models/files/file_directory.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <vector>

class FileController;
class WindowContext;

// The rows of one file pane: the controller's current listing, filtered by the typed search
// text (a case-sensitive part of the name). One model for the whole list; rows are painted
// by FileListDelegate, never one widget per row.
class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, ModifiedColumn = 1, SizeColumn = 2 };
    enum Role { EntryTypeRole = Qt::UserRole + 1, SelectedRole, PathRole, ContextRole };

    FileListModel(FileController *controller, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    const Entry &entryAt(int row) const;
    int rowOfPath(const QString &path) const;
    const QString &searchText() const { return _searchText; }
    void setSearchText(const QString &text);
    void setHeaderTitles(QStringList titles);
    void setContextEntryPath(const QString &path);
    // Re-reads the controller's listing (a new directory or a new order).
    void reload();

    // The texts of the Modified and Size cells.
    static QString modifiedText(const Entry &e);
    static QString sizeText(const Entry &e);

    static constexpr const char *kMimeType = "application/x-tessavon-file-entries";

private:
    void rebuildRows();
    FileController *_controller;
    std::vector<int> _rows; // indexes into the listing
    QString _searchText;
    QStringList _titles;
    QString _contextPath;
};

// Paints a row: the selected rows blue with white text, the others on the card colour.
class FileListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FileListDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static constexpr int kRowHeight = 30;

private:
    QIcon _folder;
    QIcon _file;
    QIcon _drive;
};
