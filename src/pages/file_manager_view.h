#pragma once

#include "widgets/peers/list_search_action_listener.h"
#include "models/files/file_directory.h"

#include <QPointer>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <optional>

class Session;
class FileController;
class FileListModel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QPushButton;
class QHBoxLayout;
class QScrollArea;
class QLabel;
class WindowContext;

// The list of one pane: rows painted by a delegate over one model; selection by click,
// Control, Shift and the arrow keys; double click opens; typing jumps to a name.
class FileListView : public QTableView {
    Q_OBJECT
public:
    FileListView(FileController *controller, FileListModel *model, WindowContext &window, QWidget *parent = nullptr);

    // A primary click on a row with the given modifiers (also what a test sends).
    void clickRow(int row, Qt::KeyboardModifiers modifiers);
    bool checkDoubleClick(const Entry &entry);
    void jumpToEntry(const Entry &entry);
    void onSearch(const QString &text);
    void onNext(const QString &text);
    // Keeps every column within the list's width (it scrolls no way but down): where the name
    // and the date leave the size less than its title needs, they give up room in proportion to
    // what each has over the least width of a column, and their texts end with an ellipsis.
    void fitColumns();
    // The width a column (not the last, which stretches) is meant to have: its share of the
    // window's width (the user's share once dragged), never less than its floor. fitColumns
    // shows less where the list is narrow; the window's width comes with setWindowWidth.
    void setColumnShare(int column, double share, int floor);
    void setWindowWidth(double width);
    int columnWant(int column) const;

    // Drops of entries from the other pane or files from the desktop.
    std::function<void(const QMimeData *)> onDropped;
    std::function<void(const Entry &, QPoint globalPos)> onContextMenu;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyboardSearch(const QString &search) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    FileController *_controller;
    FileListModel *_model;
    WindowContext &_window;
    TimeoutStringBuffer _typeAhead;
    qint64 _lastClickTime;
    std::optional<Entry> _lastClickedEntry;
    QPoint _pressPos;
    bool _pressed = false;
    QList<double> _shares;
    QList<int> _floors;
    double _windowWidth = 0;
    bool _fitting = false;
};

// One pane of the file manager: the header (side, navigation, location bar, tools) over the
// list of the current directory.
class FileManagerView : public QWidget {
    Q_OBJECT
public:
    enum class LocationStatus { bread, pathLocation, fileSearchBar };

    FileManagerView(FileController *controller, Session *session, QWidget *parent = nullptr);

    FileController *controller() const { return _controller; }
    FileListView *listView() const { return _list; }
    FileListModel *listModel() const { return _model; }
    LocationStatus locationStatus() const { return _status; }
    void setLocationStatus(LocationStatus status);
    void onSearchText(const QString &text);
    QStringList breadcrumbTexts() const;
    void pressBreadcrumb(int index);
    // Scrolls the breadcrumb so that its last component shows and no component is cut at its
    // left edge.
    void breadCrumbScrollToEnd();
    // The transfer button ("Send" or "Receive") and the other tools, for tests.
    QPushButton *transferButton() const { return _transfer; }
    QToolButton *tool(const QString &objectName) const;
    QLineEdit *locationEdit() const { return _pathEdit; }
    QLineEdit *searchEdit() const { return _searchEdit; }
    void showCreateFolderDialog();
    void showMoreMenu(QPoint globalPos);
    void showRootMenu();
    // Drops onto this pane: entries of the other pane, or files from the desktop.
    std::function<void(const QMimeData *)> onDropped;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Column widths follow the window's width: first 0.115 of it each, then scaled with it;
    // no column gets narrower than a third of that.
    void handleColumnProportions();
    std::optional<double> _lastWindowWidth;
    double _minColumnWidth = 0;
    void buildHeader(QWidget *header);
    void rebuildBreadcrumb();
    void updateButtons();
    void loadPlatform();
    QToolButton *makeTool(const QString &name, const QString &icon, int quarterTurns, std::function<void()> action);
    void onContextMenu(const Entry &entry, QPoint globalPos);

    WindowContext &_window;
    FileController *_controller;
    QPointer<Session> _session;
    FileListModel *_model;
    FileListView *_list;
    LocationStatus _status = LocationStatus::bread;
    QStackedWidget *_location = nullptr;
    QWidget *_breadBox = nullptr;
    QHBoxLayout *_breadRow = nullptr;
    QScrollArea *_breadScroll = nullptr;
    int _breadStart = -1; // the breadcrumb's place while it keeps its end in view; -1 once the user scrolled it
    QLineEdit *_pathEdit = nullptr;
    QLineEdit *_searchEdit = nullptr;
    QToolButton *_modeButton = nullptr;
    QPushButton *_transfer = nullptr;
    QWidget *_badge = nullptr;
    QList<QToolButton *> _tools;
};
