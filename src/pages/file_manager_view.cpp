/*
 * Builds and runs one pane of the file-transfer window, for the local or the remote computer: a
 * header with platform badge, location bar and buttons, above a sortable file list. The pane and
 * its list keep no directory or selection of their own; both live in the FileController, whose
 * signals redraw the breadcrumb, the buttons and the sort arrow. Clicks, keys and type-ahead in
 * the list change the controller's selection or ask it to open something. Slow work runs as
 * detached coroutines that hold guarded pointers, since a pane or menu can go away while they
 * wait. Two pieces of state need care on a change of width: the wanted column shares in the list
 * and the held scroll position of the breadcrumb.
 */
#include "pages/file_manager_view.h"

#include "widgets/controls/plain_tooltip.h"
#include "widgets/controls/screen_place.h"
#include "widgets/window/cut_texts.h"
#include "foundation/language_switch.h"
#include "widgets/dialogs/loading_dialog.h"
#include "widgets/window/host_window.h"
#include "foundation/my_theme.h"
#include "foundation/option_helpers.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/platform_image.h"
#include "widgets/controls/platform_image_view.h"
#include "foundation/translate.h"
#include "widgets/controls/circular_progress_indicator.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/dialog_text_field.h"
#include "foundation/window_context.h"
#include "pages/file_list_model.h"
#include "models/shared/session_state.h"
#include "models/files/file_model.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/files/path_util.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <algorithm>

#include <QApplication>
#include <QDateTime>
#include <QDrag>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

namespace {

// The property of a breadcrumb that holds the name it stands for (its text may be cut short).
constexpr const char *kCrumbText = "tvCrumbText";

// Colours an image by its shape: SourceIn keeps the alpha of what is already painted and takes the
// colour from the fill, so transparent parts stay transparent. A quarter turn is 90 degrees
// clockwise, so one arrow image serves as right (0), left (2) and up (3).
QIcon tintedIcon(const QString &path, const QColor &color, int quarterTurns = 0)
{
    QPixmap pm = QIcon(path).pixmap(QSize(48, 48));
    {
        // The inner block ends the painter before the pixmap is rotated or handed on; a pixmap
        // should not be copied while it is still being painted.
        QPainter p(&pm);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), color);
    }
    if (quarterTurns % 4)
        pm = pm.transformed(QTransform().rotate(90.0 * quarterTurns));
    return QIcon(pm);
}

QColor labelColor()
{
    return QApplication::palette().color(QPalette::WindowText);
}

// The icons of the drive menu: the theme's text colour, a little faded.
QColor menuIconColor()
{
    QColor c = MyTheme::current().text;
    c.setAlphaF(c.alphaF() * 0.7f);
    return c;
}

// The list's column header. The header view calls an ascending order "sort down", and the
// style then draws a downward arrow for it: here an ascending column shows an upward arrow.
class FileListHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    // The base call comes first because it fills in the sort indicator that is swapped here. Just
    // the drawn arrow changes; the order held by the header stays as it was set.
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        if (option->sortIndicator == QStyleOptionHeader::SortDown)
            option->sortIndicator = QStyleOptionHeader::SortUp;
        else if (option->sortIndicator == QStyleOptionHeader::SortUp)
            option->sortIndicator = QStyleOptionHeader::SortDown;
    }
};

// The core's double-click time is asked for on each call. If the call throws, Qt's own interval
// takes its place, so callers get a usable number either way.
int doubleClickTime(WindowContext &window)
{
    try {
        return window.coreBridge().binding().getDoubleClickTime();
    } catch (const std::exception &) {
        return QApplication::doubleClickInterval();
    }
}

// The pane's transfer button ("Send", "Receive"): its text where the row has room for it, else
// its arrow alone with the text as its tool tip. It asks for the room of its text and gives way
// to the arrow's, never showing a cut text in a narrow window.
class TransferButton : public QPushButton {
public:
    // The label is a function, not a string, so that each measure and each fit uses the text of
    // the language in force at that moment.
    explicit TransferButton(std::function<QString()> label) : _label(std::move(label))
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setText(_label());
    }
    // The preferred size is measured from the full label, even while the arrow alone is shown.
    // Were it taken from the shown text, a button that had once shrunk would stop asking for the
    // room it needs to show its text again.
    QSize sizeHint() const override { return hintFor(_label()); }
    QSize minimumSizeHint() const override { return hintFor(QString()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        fit();
    }
    void changeEvent(QEvent *event) override
    {
        // Language, font and style each change how wide the label is without the button being
        // resized, so the choice between text and arrow is made again.
        QPushButton::changeEvent(event);
        if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            fit();
    }

private:
    void fit()
    {
        const QString label = _label();
        // With a label that needs 90 pixels, a button 90 wide shows the text and no tool tip, and
        // one 89 wide shows the arrow with the text as its tool tip.
        const bool room = width() >= hintFor(label).width();
        const QString text = room ? label : QString();
        // The text and the tool tip are set only when they differ, since setting a button's text
        // asks for a new layout, which can lead back here through a resize.
        if (QPushButton::text() != text)
            setText(text);
        const QString tip = room ? QString() : label;
        if (toolTip() != tip)
            setToolTip(tip);
    }
    // QPushButton's own measure, for a text other than the one shown.
    QSize hintFor(const QString &text) const
    {
        // The option starts from the button as it is, so icon, font and style features count, and
        // then the shown text is replaced by the one to measure.
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = text;
        int w = 0, h = 0;
        if (!icon().isNull()) {
            w += option.iconSize.width() + 4;
            h = std::max(h, option.iconSize.height());
        }
        // The XXXX stands in for an empty text, and counts only where there is no icon to give a
        // size. With a 16 pixel icon and a label 40 wide, the content is 16 + 4 + 40 = 60 wide;
        // with no text it is 20. The style then adds its frame and padding.
        const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text.isEmpty() ? QStringLiteral("XXXX") : text);
        if (!text.isEmpty() || w == 0)
            w += textSize.width();
        if (!text.isEmpty() || h == 0)
            h = std::max(h, textSize.height());
        option.rect.setSize(QSize(w, h));
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(w, h), this);
    }

    std::function<QString()> _label;
};

} // namespace

// -------------------------------------------------------------------------------------------
// FileListView

FileListView::FileListView(FileController *controller, FileListModel *model, WindowContext &window, QWidget *parent)
    : QTableView(parent), _controller(controller), _model(model), _window(window)
{
    setObjectName(QStringLiteral("fileList"));
    setModel(model);
    setItemDelegate(new FileListDelegate(this));
    // Qt's own selection is off because the chosen rows live in the controller's SelectedItems,
    // which the header buttons read too. The current index is still used, as the starting point
    // for the arrow keys.
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(false);
    setWordWrap(false);
    setFocusPolicy(Qt::StrongFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // There is no sideways scroll bar to reach a column that lies outside the list, so fitColumns
    // has to make the columns fit the room there is.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setHorizontalHeader(new FileListHeader(Qt::Horizontal, this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(FileListDelegate::kRowHeight);
    horizontalHeader()->setFixedHeight(25);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The last click is set further back than a double click can reach, so the first click after
    // the list is built is not taken for the second of a pair.
    _lastClickTime = QDateTime::currentMSecsSinceEpoch() - doubleClickTime(window) - 1000;
    auto syncIndicator = [this] {
        // Column 0 stands for every sort other than modified and size. This order of columns must
        // match the one used when a header is clicked, below, and the order of the titles given to
        // the model.
        const int column = _controller->sortBy() == SortBy::modified ? 1 : _controller->sortBy() == SortBy::size ? 2 : 0;
        horizontalHeader()->setSortIndicator(column, _controller->sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    };
    syncIndicator();
    connect(controller, &FileController::sortChanged, this, syncIndicator);
    // A column the user drags is the width wanted from then on.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // Widths set by fitColumns are ignored here, or a narrowed width would be stored as the
        // wanted one and the column would not grow back. The last column is skipped because it
        // takes whatever is left.
        if (_fitting || column >= horizontalHeader()->count() - 1)
            return;
        // A dragged width is stored as a share of the window: 200 pixels in a window 1000 wide
        // becomes 0.2, and gives 300 once the window is 1500 wide.
        if (column < _shares.size() && _windowWidth > 0)
            _shares[column] = width / _windowWidth;
    });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Clicking the column already sorted by turns the order round; any other column starts
        // ascending.
        const SortBy by = column == 1 ? SortBy::modified : column == 2 ? SortBy::size : SortBy::name;
        const bool ascending = by == _controller->sortBy() ? !_controller->sortAscending() : true;
        _controller->changeSortStyle(by, ascending);
    });
}

void FileListView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    fitColumns();
}

// Stores the wanted share and the least pixel width of a column, without laying anything out: the
// new values show at the next fitColumns, which setWindowWidth and a resize of the list run.
void FileListView::setColumnShare(int column, double share, int floor)
{
    if (column < 0)
        return;
    // Both lists grow together, so an index that is valid in the shares is valid in the floors
    // too; columnWant relies on that. Columns skipped over get a share of 0, which means no wish.
    if (column >= _shares.size()) {
        _shares.resize(column + 1, 0.0);
        _floors.resize(column + 1, 0);
    }
    _shares[column] = share;
    _floors[column] = floor;
}

void FileListView::setWindowWidth(double width)
{
    _windowWidth = width;
    fitColumns();
}

// The width a column would have if there were room. With a share of 0.115 and a floor of 120, a
// window 1300 wide gives 149 and one 800 wide gives 120, since the share alone would be 92. A
// column without a share, or a window width not yet known, falls back to the width it has now.
int FileListView::columnWant(int column) const
{
    if (column < 0 || column >= _shares.size() || _shares[column] <= 0 || _windowWidth <= 0)
        return columnWidth(column);
    return std::max(int(_shares[column] * _windowWidth), _floors[column]);
}

// Shrinks the columns before the last one, in proportion to what each has above the minimum, until
// the last has its room. Example: a list 300 wide, minimum 50, two columns wanting 149, last
// column needing 60. They want 298 and may take 240, so 58 must go; each has 99 to spare and gives
// 29, ending at 120.
void FileListView::fitColumns()
{
    QHeaderView *header = horizontalHeader();
    const int last = header->count() - 1;
    const int room = viewport()->width();
    // With a single column there is nothing to share out, and before the first layout the list may
    // have no width at all.
    if (last < 1 || room <= 0)
        return;
    const int least = header->minimumSectionSize();
    // The last column stretches over what the others leave: it keeps the room of its title, or
    // a third of the list where the list is narrower than that.
    const int lastRoom = std::min(room / 3, std::max(least, header->sectionSizeHint(last)));
    // Shown widths come from the wanted ones every time (never from what an earlier, narrower
    // list left): a list that grows gives its columns back.
    int spare = 0, taken = 0;
    // First pass: taken is the sum of the wanted widths, and spare is how much of it lies above
    // the minimum and so could be given up.
    for (int column = 0; column < last; ++column) {
        taken += columnWant(column);
        spare += std::max(0, columnWant(column) - least);
    }
    // What is too much, but no more than the columns can give. It is negative when everything
    // fits, and left then becomes 0 so that no column is narrowed.
    const int over = std::min(spare, taken - (room - lastRoom));
    int left = std::max(0, over);
    // Marks the resizes below as the list's own for the sectionResized handler, and puts the old
    // value back on any way out of the function.
    const QScopedValueRollback fitting(_fitting, true);
    for (int column = 0; column < last; ++column) {
        const int want = columnWant(column);
        const int above = std::max(0, want - least);
        // The column just before the last one gives all that is still owed, up to its spare,
        // because the proportional parts are rounded down and would leave a few pixels over. The
        // product is taken in 64 bits so that it cannot overflow an int.
        const int give = left <= 0 || spare <= 0 ? 0 : std::min(above, column == last - 1 ? left : std::min(left, int(qint64(over) * above / spare)));
        if (header->sectionSize(column) != want - give)
            setColumnWidth(column, want - give);
        taken -= give;
        left -= give;
    }
    // The stretched last column never gets narrower than the width it was last given (at first
    // the header's default): given what the others leave, it ends at the list's edge.
    if (header->sectionSize(last) > room - taken)
        header->resizeSection(last, std::max(least, room - taken));
}

// Two clicks make a double click when they hit an equal entry within the double-click time. The
// time is renewed on every call, the entry only when it changes, so clicking two different rows
// quickly counts as two single clicks.
bool FileListView::checkDoubleClick(const Entry &entry)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 previous = _lastClickTime;
    _lastClickTime = now;
    if (_lastClickedEntry && *_lastClickedEntry == entry)
        return now - previous < doubleClickTime(_window);
    _lastClickedEntry = entry;
    return false;
}

void FileListView::clickRow(int row, Qt::KeyboardModifiers modifiers)
{
    if (row < 0 || row >= _model->rowCount())
        return;
    // The entry is copied out of the model, so it stays usable below whatever opening a directory
    // does to the rows.
    const Entry e = _model->entryAt(row);
    SelectedItems &sel = _controller->selectedItems();
    // This test comes before the modifiers, so a second quick click opens the entry even with Ctrl
    // or Shift held. The selection is cleared because its entries belong to the directory being
    // left.
    if (checkDoubleClick(e)) {
        runDetached(_controller->openEntry(e));
        sel.clear();
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        if (sel.contains(e))
            sel.remove(e);
        else
            sel.add(e);
    } else if (modifiers & Qt::ShiftModifier) {
        // Shift selects one unbroken range from the topmost to the lowest of the selected rows and
        // the clicked one. With rows 2 and 5 selected, a click on 8 gives 2 to 8, and a click on 3
        // gives 2 to 5. Selected entries without a row in the model do not count, and with none
        // left the range is the clicked row alone.
        QList<int> positions;
        for (const Entry &s : sel.items()) {
            const int r = _model->rowOfPath(s.path);
            if (r >= 0)
                positions << r;
        }
        positions << row;
        const int from = *std::min_element(positions.begin(), positions.end());
        const int to = *std::max_element(positions.begin(), positions.end());
        QList<Entry> items;
        for (int r = from; r <= to; ++r)
            if (!_model->entryAt(r).isDrive())
                items << _model->entryAt(r);
        sel.setItems(items);
    } else {
        sel.setItems(e.isDrive() ? QList<Entry>{} : QList<Entry>{e});
    }
    // Arrow keys go on from the current index, so it has to follow the mouse.
    setCurrentIndex(_model->index(row, 0));
}

// The base class is not called, which keeps Qt's own press handling out of the way. A left press
// beside the rows clears the selection; a right press opens the menu for the row under it and
// leaves the selection alone.
void FileListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        _pressPos = event->position().toPoint();
        if (index.isValid())
            clickRow(index.row(), event->modifiers());
        else
            _controller->selectedItems().clear();
    } else if (event->button() == Qt::RightButton && index.isValid() && onContextMenu) {
        onContextMenu(_model->entryAt(index.row()), event->globalPosition().toPoint());
    }
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void FileListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click: the same rule as every click decides.
    mousePressEvent(event);
}

void FileListView::mouseMoveEvent(QMouseEvent *event)
{
    // A drag starts only from a left press that this list has seen, and once the pointer has moved
    // the platform's drag distance, so a shaky click does not become a drag.
    if (!_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - _pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // Reset before the drag begins, because exec runs its own event loop until the drop and
    // further moves must not start a second drag.
    _pressed = false;
    if (!_controller->selectedItems().valid())
        return;
    auto *drag = new QDrag(this);
    // No indexes are passed, as the view has no Qt selection to take them from.
    drag->setMimeData(_model->mimeData({}));
    drag->exec(Qt::CopyAction);
}

void FileListView::mouseReleaseEvent(QMouseEvent *event)
{
    _pressed = false;
    event->accept();
}

void FileListView::keyPressEvent(QKeyEvent *event)
{
    const int rows = _model->rowCount();
    SelectedItems &sel = _controller->selectedItems();
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && rows > 0) {
        // Without a current index the move starts at the last selected entry, and without that at
        // -1, so the first Down lands on row 0.
        int current = currentIndex().isValid() ? currentIndex().row() : -1;
        if (current < 0 && !sel.items().isEmpty())
            current = _model->rowOfPath(sel.items().last().path);
        // The clamp stops the move at both ends: with 5 rows, Down on row 4 stays at 4. From -1,
        // Up gives -2, which also becomes row 0.
        const int next = std::clamp(current + (event->key() == Qt::Key_Down ? 1 : -1), 0, rows - 1);
        if (event->modifiers() & Qt::ShiftModifier) {
            // Shift adds the row moved to and takes nothing away, so turning back does not shrink
            // the selection. Drives can be stepped on but are not selected.
            if (!_model->entryAt(next).isDrive())
                sel.add(_model->entryAt(next));
        } else {
            const Entry e = _model->entryAt(next);
            sel.setItems(e.isDrive() ? QList<Entry>{} : QList<Entry>{e});
        }
        setCurrentIndex(_model->index(next, 0));
        scrollTo(_model->index(next, 0));
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QModelIndex i = currentIndex();
        // Enter acts on the current index, not on the selection, and the key is used up even when
        // nothing is opened.
        if (i.isValid() && _model->entryAt(i.row()).entryType <= 3) {
            runDetached(_controller->openEntry(_model->entryAt(i.row())));
            sel.clear();
        }
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        _controller->goToParentDirectory();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        sel.selectAll(_controller->directory().entries);
        return;
    }
    const QString text = event->text();
    // Typed characters go to the type-ahead. Those with Ctrl or Alt are left out, so that
    // shortcuts still reach the base class below.
    if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        keyboardSearch(text);
        return;
    }
    QTableView::keyPressEvent(event);
}

// Takes the place of Qt's search over the cells. The type-ahead helper decides whether the typed
// text means a new search or a step to the next match, and its buffer holds the text to look for.
void FileListView::keyboardSearch(const QString &search)
{
    if (_typeAhead.input(search) == ListSearchAction::next)
        onNext(_typeAhead.buffer());
    else
        onSearch(_typeAhead.buffer());
}

// Jumps to the first entry whose name begins with the text. Only the name is put in lower case, so
// the text has to arrive in lower case to match. The old selection is dropped first, so a search
// without a match leaves nothing selected.
void FileListView::onSearch(const QString &text)
{
    debugPrint(QStringLiteral("searching for %1").arg(text));
    _controller->selectedItems().clear();
    for (const Entry &e : _controller->directory().entries)
        if (e.name.toLower().startsWith(text)) {
            jumpToEntry(e);
            return;
        }
}

// Looks from the entry after the first selected one to the end, then once more from the top. With
// a1, b, a2 listed and a1 selected, "a" finds a2; called again it wraps round to a1. A lone match
// is found again by the second loop.
void FileListView::onNext(const QString &text)
{
    debugPrint(QStringLiteral("searching next for %1").arg(text));
    const QList<Entry> &entries = _controller->directory().entries;
    SelectedItems &sel = _controller->selectedItems();
    int start = 0;
    if (!sel.items().isEmpty()) {
        const int at = int(entries.indexOf(sel.items().first()));
        // The selected entry is not in this directory's list, so there is no place to go on from;
        // the selection stays as it is.
        if (at < 0)
            return;
        start = at + 1;
    }
    for (int i = start; i < entries.size(); ++i)
        if (entries[i].name.toLower().startsWith(text)) {
            jumpToEntry(entries[i]);
            return;
        }
    debugPrint(QStringLiteral("restart search from head"));
    for (const Entry &e : entries)
        if (e.name.toLower().startsWith(text)) {
            jumpToEntry(e);
            return;
        }
    sel.clear();
}

// Selects one entry and scrolls its row to the top. The selection is cleared even if the entry is
// not in the directory.
void FileListView::jumpToEntry(const Entry &entry)
{
    const QList<Entry> &entries = _controller->directory().entries;
    const int i = int(entries.indexOf(entry));
    if (i < 0)
        debugPrint(QStringLiteral("entry is not valid: %1").arg(entry.path));
    _controller->selectedItems().clear();
    if (i < 0)
        return;
    // The row is looked up by path because the model's rows need not match the directory's list,
    // for example while a search text is set. An entry without a row is still selected, just not
    // scrolled to.
    const int row = _model->rowOfPath(entry.path);
    if (row >= 0) {
        scrollTo(_model->index(row, 0), QAbstractItemView::PositionAtTop);
        setCurrentIndex(_model->index(row, 0));
    }
    _controller->selectedItems().add(entry);
    debugPrint(QStringLiteral("focused on %1").arg(entry.name));
}

void FileListView::dragEnterEvent(QDragEnterEvent *event)
{
    // Files dragged from this list cannot be dropped back on it. Other drags are accepted if they
    // carry the program's own format or file URLs, as a file manager of the desktop supplies.
    if (event->source() == this) {
        event->ignore();
        return;
    }
    if (event->mimeData()->hasFormat(QString::fromLatin1(FileListModel::kMimeType)) || event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// The base class is not asked, since it would judge the cell under the pointer; here a drop counts
// for the pane as a whole, wherever it lands.
void FileListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->source() != this)
        event->acceptProposedAction();
}

// The data belongs to the drag, not to this view, so a handler has to read what it needs before it
// returns.
void FileListView::dropEvent(QDropEvent *event)
{
    if (event->source() == this)
        return;
    event->acceptProposedAction();
    if (onDropped)
        onDropped(event->mimeData());
}

// A focused line edit keeps the focus, so moving the pointer across a list does not take the
// typing away from the path or search field.
void FileListView::enterEvent(QEnterEvent *event)
{
    // Typing goes to the pane under the pointer.
    if (QWidget *focused = QApplication::focusWidget(); !focused || !qobject_cast<QLineEdit *>(focused))
        setFocus(Qt::OtherFocusReason);
    QTableView::enterEvent(event);
}

// -------------------------------------------------------------------------------------------
// FileManagerView

FileManagerView::FileManagerView(FileController *controller, Session *session, QWidget *parent)
    : QWidget(parent), _window(session->window()), _controller(controller), _session(session)
{
    setObjectName(controller->isLocal ? QStringLiteral("localPane") : QStringLiteral("remotePane"));
    // The model comes before the list that shows it, and the header before the first breadcrumb
    // and button update, because those write to widgets that buildHeader creates.
    _model = new FileListModel(controller, this);
    // The column titles live in the model, where the window's walk over its widgets does not
    // reach them: they follow a language switch here.
    const auto setTitles = [this] {
        _model->setHeaderTitles(
            {translate(_window, QStringLiteral("Name")), translate(_window, QStringLiteral("Modified")), translate(_window, QStringLiteral("Size"))});
    };
    setTitles();
    connect(&LanguageSwitch::of(_window), &LanguageSwitch::switched, this, setTitles);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(8);
    auto *header = new QWidget;
    buildHeader(header);
    outer->addWidget(header);
    _list = new FileListView(controller, _model, _window, this);
    // The pane's own callback is read at the time of the drop, so the owner may set it after the
    // pane has been built.
    _list->onDropped = [this](const QMimeData *mime) {
        if (onDropped)
            onDropped(mime);
    };
    _list->onContextMenu = [this](const Entry &e, QPoint pos) { onContextMenu(e, pos); };
    outer->addWidget(_list, 1);
    handleColumnProportions();

    // A new directory changes the path and the entries, so breadcrumb and buttons are both
    // renewed. The path field is rewritten only while it is shown; setLocationStatus fills it when
    // it opens.
    connect(controller, &FileController::directoryChanged, this, [this] {
        rebuildBreadcrumb();
        updateButtons();
        if (_status == LocationStatus::pathLocation)
            _pathEdit->setText(_controller->directory().path);
    });
    connect(&controller->selectedItems(), &SelectedItems::changed, this, &FileManagerView::updateButtons);
    // The options say whether paths are in Windows form, which decides how the path is split into
    // crumbs. The platform picture is asked for again at the same time.
    connect(controller, &FileController::optionsChanged, this, [this] {
        rebuildBreadcrumb();
        loadPlatform();
    });
    rebuildBreadcrumb();
    updateButtons();
    loadPlatform();
}

// The name does three jobs: object name, key for tool(), and source text of the translated tool
// tip. Changing it here means changing the lookups by name as well.
QToolButton *FileManagerView::makeTool(const QString &name, const QString &icon, int quarterTurns, std::function<void()> action)
{
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setIcon(tintedIcon(icon, labelColor(), quarterTurns));
    b->setIconSize(QSize(18, 18));
    b->setAutoRaise(true);
    b->setToolTip(translate(_window, name));
    b->setFixedSize(30, 30);
    connect(b, &QToolButton::clicked, this, [action] { action(); });
    _tools << b;
    return b;
}

QToolButton *FileManagerView::tool(const QString &objectName) const
{
    for (QToolButton *b : _tools)
        if (b->objectName() == objectName)
            return b;
    // Callers have to test for null, since a name that no button carries ends up here.
    return nullptr;
}

void FileManagerView::buildHeader(QWidget *header)
{
    auto *v = new QVBoxLayout(header);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    // Title row: the side's platform and name.
    auto *titleRow = new QHBoxLayout;
    _badge = new QWidget;
    _badge->setObjectName(QStringLiteral("platformBadge"));
    _badge->setFixedSize(50, 50);
    _badge->setStyleSheet(QStringLiteral("#platformBadge { background: #2c8cff; border-radius: 8px; }"));
    auto *badgeLayout = new QVBoxLayout(_badge);
    badgeLayout->setContentsMargins(8, 8, 8, 8);
    titleRow->addWidget(_badge);
    auto *title = new QLabel(translate(_window, _controller->isLocal ? QStringLiteral("Local Computer") : QStringLiteral("Remote Computer")));
    title->setObjectName(QStringLiteral("paneTitle"));
    // A font has its size either in points or in pixels, and the unit not in use reads -1. Scaling
    // the wrong one would set an invalid size.
    QFont tf = title->font();
    if (tf.pointSizeF() > 0)
        tf.setPointSizeF(tf.pointSizeF() * 1.3);
    else
        tf.setPixelSize(int(tf.pixelSize() * 1.3));
    tf.setBold(true);
    title->setFont(tf);
    // A narrow pane wraps it by words ("Remote / Computer").
    title->setWordWrap(true);
    titleRow->addWidget(title, 1);
    v->addLayout(titleRow);

    // Navigation row.
    auto *nav = new QHBoxLayout;
    nav->setSpacing(2);
    // The selection is cleared before leaving, since its entries belong to the directory that is
    // being left.
    nav->addWidget(makeTool(QStringLiteral("Back"), QStringLiteral(":/assets/files/arrow.svg"), 2, [this] {
        _controller->selectedItems().clear();
        _controller->goBack();
    }));
    nav->addWidget(makeTool(QStringLiteral("Parent directory"), QStringLiteral(":/assets/files/arrow.svg"), 3, [this] {
        _controller->selectedItems().clear();
        _controller->goToParentDirectory();
    }));
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("locationBox"));
    box->setStyleSheet(QStringLiteral("#locationBox { background: palette(base); border-radius: 8px; }"));
    box->setMinimumHeight(32);
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(6, 0, 2, 0);
    _location = new QStackedWidget;
    // Breadcrumb.
    _breadBox = new QWidget;
    auto *breadLayout = new QHBoxLayout(_breadBox);
    breadLayout->setContentsMargins(0, 0, 0, 0);
    breadLayout->setSpacing(0);
    _breadScroll = new QScrollArea;
    _breadScroll->setFrameShape(QFrame::NoFrame);
    _breadScroll->setWidgetResizable(true);
    _breadScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _breadScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _breadScroll->setFixedHeight(30);
    // The wheel brings the beginning of a long path back (eventFilter).
    _breadScroll->setProperty(cuttexts::kScrollsSidewaysByWheel, true);
    auto *crumbs = new QWidget;
    crumbs->setObjectName(QStringLiteral("breadcrumb"));
    _breadRow = new QHBoxLayout(crumbs);
    _breadRow->setContentsMargins(0, 0, 0, 0);
    _breadRow->setSpacing(0);
    _breadScroll->setWidget(crumbs);
    // The viewport and its content widget both get the filter: a press on the empty part of the
    // bar may arrive at either, and both are to open the path field.
    _breadScroll->viewport()->installEventFilter(this);
    // A scroll bar cuts a value to its present range. When the range grows after a new layout, the
    // held place is set again; -1 means that no place is held.
    connect(_breadScroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (_breadStart >= 0)
            _breadScroll->horizontalScrollBar()->setValue(_breadStart);
    });
    crumbs->installEventFilter(this);
    breadLayout->addWidget(_breadScroll, 1);
    auto *drop = new QToolButton;
    drop->setObjectName(QStringLiteral("rootMenuButton"));
    drop->setIcon(tintedIcon(QStringLiteral(":/assets/files/chevron_down.svg"), labelColor()));
    drop->setAutoRaise(true);
    drop->setFixedSize(27, 27);
    drop->setIconSize(QSize(20, 20));
    connect(drop, &QToolButton::clicked, this, &FileManagerView::showRootMenu);
    breadLayout->addWidget(drop);
    _location->addWidget(_breadBox);
    // Path entry.
    _pathEdit = new QLineEdit;
    _pathEdit->setObjectName(QStringLiteral("pathEdit"));
    _pathEdit->setFrame(false);
    _pathEdit->addAction(tintedIcon(QStringLiteral(":/assets/files/folder.svg"), labelColor()), QLineEdit::LeadingPosition);
    _pathEdit->installEventFilter(this);
    connect(_pathEdit, &QLineEdit::returnPressed, this, [this] { runDetached(_controller->openDirectory(_pathEdit->text())); });
    _location->addWidget(_pathEdit);
    // Search.
    _searchEdit = new QLineEdit;
    _searchEdit->setObjectName(QStringLiteral("searchEdit"));
    _searchEdit->setFrame(false);
    _searchEdit->addAction(tintedIcon(QStringLiteral(":/assets/files/search.svg"), labelColor()), QLineEdit::LeadingPosition);
    // textEdited reports typing alone, not setText, so filling the field from code does not filter
    // the list a second time.
    connect(_searchEdit, &QLineEdit::textEdited, this, &FileManagerView::onSearchText);
    // Enter in either field opens what it holds.
    connect(_searchEdit, &QLineEdit::returnPressed, this, [this] { runDetached(_controller->openDirectory(_searchEdit->text())); });
    _location->addWidget(_searchEdit);
    boxLayout->addWidget(_location, 1);
    box->installEventFilter(this);
    nav->addWidget(box, 1);
    _modeButton = new QToolButton;
    _modeButton->setObjectName(QStringLiteral("locationModeButton"));
    _modeButton->setAutoRaise(true);
    _modeButton->setFixedSize(30, 30);
    _modeButton->setIconSize(QSize(18, 18));
    // There is no branch for the path field because setLocationStatus disables this button while
    // that field is shown.
    connect(_modeButton, &QToolButton::clicked, this, [this] {
        if (_status == LocationStatus::bread) {
            setLocationStatus(LocationStatus::fileSearchBar);
            // The focus is set on the next turn of the event loop, once the click on this button
            // has been dealt with.
            QTimer::singleShot(0, _searchEdit, [e = _searchEdit] { e->setFocus(); });
        } else if (_status == LocationStatus::fileSearchBar) {
            // The filter has to be emptied by hand: clearing the field from code does not emit
            // textEdited and so would leave the list filtered.
            onSearchText(QString());
            _searchEdit->clear();
            setLocationStatus(LocationStatus::bread);
        }
    });
    nav->addWidget(_modeButton);
    nav->addWidget(
        makeTool(QStringLiteral("Refresh File"), QStringLiteral(":/assets/files/refresh.svg"), 0, [this] { runDetached(_controller->refresh()); }));
    v->addLayout(nav);

    // Tool row: mirrored in the remote pane so that the transfer button faces the other pane.
    auto *tools = new QHBoxLayout;
    tools->setSpacing(2);
    QList<QWidget *> four{
        makeTool(QStringLiteral("Home"), QStringLiteral(":/assets/files/home.svg"), 0, [this] { _controller->goToHomeDirectory(); }),
        makeTool(QStringLiteral("Create Folder"), QStringLiteral(":/assets/files/folder_new.svg"), 0, [this] { showCreateFolderDialog(); }),
        makeTool(QStringLiteral("Delete"), QStringLiteral(":/assets/files/trash.svg"), 0,
                 [this] {
                     const QList<Entry> items = _controller->selectedItems().items();
                     QPointer<FileManagerView> self(this);
                     // The lambda captures nothing and gets its values as parameters. A coroutine
                     // copies its parameters into its own frame, while captures would die with
                     // this temporary lambda at the first wait.
                     runDetached([](QPointer<FileManagerView> view, FileController *c, QList<Entry> list) -> Task<void> {
                         // The controller can be destroyed while the removal is waiting, so the
                         // selection is cleared through a guarded pointer.
                         QPointer<FileController> guard(c);
                         auto task = c->removeAction(list, c->isLocal);
                         co_await std::move(task);
                         if (guard)
                             guard->selectedItems().clear();
                         Q_UNUSED(view);
                     }(self, _controller, items));
                 }),
        makeTool(QStringLiteral("More"), QStringLiteral(":/assets/files/dots.svg"), 0, [this] {
            if (QToolButton *b = tool(QStringLiteral("More")))
                showMoreMenu(serverMapToGlobal(b, QPoint(0, b->height())));
        })};
    const bool local = _controller->isLocal;
    _transfer =
        new TransferButton([window = &_window, local] { return translate(*window, local ? QStringLiteral("Send") : QStringLiteral("Receive")); });
    _transfer->setObjectName(QStringLiteral("transferButton"));
    // The arrow points to the other pane: to the right in the local pane, turned half round in the
    // remote one. The layout direction puts it on the matching side, after "Send" and before
    // "Receive".
    _transfer->setIcon(tintedIcon(QStringLiteral(":/assets/files/arrow.svg"), Qt::white, local ? 0 : 2));
    _transfer->setLayoutDirection(local ? Qt::RightToLeft : Qt::LeftToRight);
    _transfer->setMinimumHeight(30);
    connect(_transfer, &QPushButton::clicked, this, [this] {
        // The items are copied first, so clearing the selection right after the start does not
        // empty the list being sent.
        const QList<Entry> items = _controller->selectedItems().items();
        runDetached(_controller->sendFiles(items, _controller->isLocal, _controller->getOtherSideDirectoryData()));
        _controller->selectedItems().clear();
    });
    if (local) {
        for (QWidget *w : four)
            tools->addWidget(w);
        tools->addStretch(1);
        tools->addWidget(_transfer);
    } else {
        tools->addWidget(_transfer);
        tools->addStretch(1);
        for (QWidget *w : four)
            tools->addWidget(w);
    }
    v->addLayout(tools);
    // Comes last because it touches the stacked pages and the mode button, which must exist by
    // then.
    setLocationStatus(LocationStatus::bread);
}

// Sets the columns up on the first call and rescales them on later ones. It runs from the
// constructor and on each resize of the pane, and the optional last width tells the two cases
// apart.
void FileManagerView::handleColumnProportions()
{
    const HostWindow *host = HostWindow::of(_window.hostWindow());
    // A widget without a parent window is its own window, and its width then says nothing about
    // the real one. The host window's width is used in that case, or 1300 if there is no host.
    const double w = window() && window() != this ? window()->width() : (host ? host->width() : 1300);
    if (w <= 0)
        return;
    QHeaderView *header = _list->horizontalHeader();
    // The Modified column is never narrower than its date and time: a share of a narrow
    // window (1280 wide, or a large scale) cut the seconds off.
    QFont dateFont = _list->font();
    dateFont.setPixelSize(12);
    // A sample entry is formatted just as the model formats the real ones, so the measured width
    // follows the date format in use; 12 pixels are added as margin.
    Entry sample;
    sample.modifiedTime = 1738000000;
    const int dateWidth = QFontMetrics(dateFont).horizontalAdvance(FileListModel::modifiedText(sample)) + 12;
    if (!_lastWindowWidth) {
        _lastWindowWidth = w;
        // A column may shrink to a third of its first share: in a window 1300 wide the share is
        // 149 pixels and the minimum 49.
        _minColumnWidth = w * 0.115 / 3;
        header->setMinimumSectionSize(int(_minColumnWidth));
        // Each column keeps its share of the window's width (the user's, once dragged); the
        // date never less than its text.
        _list->setColumnShare(0, 0.115, 0);
        _list->setColumnShare(1, 0.115, dateWidth);
        _list->setWindowWidth(w);
        return;
    }
    if (qFuzzyCompare(w, *_lastWindowWidth))
        return;
    // The minimum grows and shrinks with the window: from 1300 to 1950 the factor is 1.5, and 49.8
    // becomes 74.7. It is kept unrounded, so repeated resizes do not add up rounding errors.
    const double r = w / *_lastWindowWidth;
    _lastWindowWidth = w;
    _minColumnWidth *= r;
    // The minimum is set before the window width, because setWindowWidth fits the columns at once
    // and reads it.
    header->setMinimumSectionSize(int(_minColumnWidth));
    _list->setWindowWidth(w);
}

void FileManagerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    handleColumnProportions();
    // The last component stays in view at the new width.
    QTimer::singleShot(0, this, [self = QPointer<FileManagerView>(this)] {
        // A negative start means that the user has scrolled with the wheel, and that place is left
        // alone. The pointer test covers a pane closed before the timer fires.
        if (self && self->_breadStart >= 0 && self->_breadScroll->isVisible())
            self->breadCrumbScrollToEnd();
    });
}

// Shows a spinner in the badge and replaces it with the platform's picture when the answer comes.
// Without a session, after an error or with an empty answer, the spinner stays.
void FileManagerView::loadPlatform()
{
    QLayout *l = _badge->layout();
    while (QLayoutItem *item = l->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    l->addWidget(new CircularProgressIndicator(_badge, 30));
    if (!_session)
        return;
    QPointer<FileManagerView> self(this);
    runDetached([](QPointer<FileManagerView> view, WindowContext *w, QUuid sid, bool remote) -> Task<void> {
        QString platform;
        try {
            platform = co_await whileAlive(view, w->coreBridge().binding().sessionGetPlatform(sid, remote));
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("sessionGetPlatform: %1").arg(QString::fromUtf8(e.what())));
        }
        if (platform.isEmpty())
            co_return;
        QLayout *lay = view->_badge->layout();
        // The badge is emptied a second time: it holds the spinner, or the picture of another load
        // that answered earlier, since a change of options can start a new one meanwhile.
        while (QLayoutItem *item = lay->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        QWidget *img = getPlatformImage(platform, 34, view->_badge);
        img->setObjectName(QStringLiteral("platformImage"));
        img->setProperty("platform", platform);
        lay->addWidget(img);
    }(self, &_window, _session->sessionId, !_controller->isLocal));
}

// Two questions are asked of the selection: whether it is valid decides if the buttons can be
// pressed, while whether it holds anything decides the colour of the transfer button.
void FileManagerView::updateButtons()
{
    const bool valid = _controller->selectedItems().valid();
    const bool any = !_controller->selectedItems().items().isEmpty();
    _transfer->setEnabled(valid);
    _transfer->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px; padding: 4px 12px; }")
            .arg(any ? QStringLiteral("#2c8cff") : QStringLiteral("#8fc1ff"), any ? QStringLiteral("white") : QStringLiteral("#d8d8d8")));
    if (QToolButton *del = tool(QStringLiteral("Delete")))
        del->setEnabled(valid);
}

// Switches the location box between breadcrumb, path field and search field, and gives the button
// beside it the matching icon, tool tip and state. Going through this function keeps the three in
// step; setting the page alone would leave the button acting on the old state.
void FileManagerView::setLocationStatus(LocationStatus status)
{
    _status = status;
    switch (status) {
    case LocationStatus::bread:
        _location->setCurrentWidget(_breadBox);
        _modeButton->setIcon(tintedIcon(QStringLiteral(":/assets/files/search.svg"), labelColor()));
        _modeButton->setToolTip(translate(_window, QStringLiteral("Search")));
        _modeButton->setEnabled(true);
        break;
    case LocationStatus::pathLocation:
        _pathEdit->setText(_controller->directory().path);
        _location->setCurrentWidget(_pathEdit);
        _modeButton->setIcon(tintedIcon(QStringLiteral(":/assets/files/close.svg"), palette().color(QPalette::Disabled, QPalette::WindowText)));
        _modeButton->setToolTip(QString());
        _modeButton->setEnabled(false);
        break;
    case LocationStatus::fileSearchBar:
        // The field takes its text from the filter in force in the model, so what it shows and
        // what the list is filtered by agree.
        _searchEdit->setText(_model->searchText());
        _location->setCurrentWidget(_searchEdit);
        _modeButton->setIcon(tintedIcon(QStringLiteral(":/assets/files/close.svg"), labelColor()));
        _modeButton->setToolTip(translate(_window, QStringLiteral("Clear")));
        _modeButton->setEnabled(true);
        break;
    }
}

// The selection goes first, so that no entry hidden by the new filter stays selected out of sight.
void FileManagerView::onSearchText(const QString &text)
{
    _controller->selectedItems().clear();
    _model->setSearchText(text);
}

// Returns the texts as the buttons hold them: an "&" is doubled, and the last name may be cut
// short. The full name is in the button's property. Separators and the stretch are passed over.
QStringList FileManagerView::breadcrumbTexts() const
{
    QStringList out;
    for (int i = 0; i < _breadRow->count(); ++i)
        if (auto *b = qobject_cast<QToolButton *>(_breadRow->itemAt(i)->widget()); b && b->objectName() == QLatin1String("crumb"))
            out << b->text();
    return out;
}

// The index counts crumbs and not items of the row: with separators between them, crumb 1 is item
// 2. An index out of range does nothing.
void FileManagerView::pressBreadcrumb(int index)
{
    int n = 0;
    for (int i = 0; i < _breadRow->count(); ++i)
        if (auto *b = qobject_cast<QToolButton *>(_breadRow->itemAt(i)->widget()); b && b->objectName() == QLatin1String("crumb")) {
            if (n++ == index) {
                // The walk ends right after the click, because opening a directory can rebuild the
                // row that is being walked.
                b->click();
                return;
            }
        }
}

void FileManagerView::rebuildBreadcrumb()
{
    // Taking an item out of a layout passes it to the caller, and its widget is a separate object,
    // so both are deleted. The stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = _breadRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const DirectoryOptions &o = _controller->options();
    const QString path = _controller->directory().path;
    auto addCrumb = [this](const QString &text, const QIcon &icon, std::function<void()> action) {
        auto *b = new QToolButton;
        b->setObjectName(QStringLiteral("crumb"));
        // A name's "&" is shown, not taken for a shortcut's mark.
        b->setText(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
        b->setProperty(kCrumbText, text);
        if (!icon.isNull()) {
            b->setIcon(icon);
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [action] { action(); });
        _breadRow->addWidget(b);
    };
    // On a Windows side "/" is not a directory but the list of drives, so it gets a single crumb
    // with its own name.
    if (o.isWindows && path == QLatin1String("/")) {
        addCrumb(translate(_window, QStringLiteral("This PC")), tintedIcon(QStringLiteral(":/assets/files/computer.svg"), labelColor()),
                 [this] { runDetached(_controller->openDirectory(QStringLiteral("/"))); });
    } else if (!path.isEmpty()) {
        const QStringList parts = PathUtil::split(path, o.isWindows);
        // The root ("/", "C:\\") is shown as it is, each name as every view shows names.
        const bool rooted = PathUtil::rootLength(path, o.isWindows) > 0;
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                auto *sep = new QLabel;
                sep->setPixmap(tintedIcon(QStringLiteral(":/assets/files/chevron_right.svg"), Qt::gray).pixmap(14, 14));
                _breadRow->addWidget(sep);
            }
            // Each crumb keeps its own copy of the parts and of its index, since it is clicked
            // long after this function has returned. For the parts "/", "srv" and "data", crumb 1
            // joins the first two and opens "/srv".
            addCrumb(i == 0 && rooted ? parts[i] : PathUtil::displayText(parts[i]), QIcon(), [this, parts, i, win = o.isWindows] {
                QString target;
                for (int k = 0; k <= i; ++k)
                    target = PathUtil::join(target, parts[k], win);
                runDetached(_controller->openDirectory(target));
            });
        }
    }
    // The stretch takes up the spare width, so the crumbs keep to the left.
    _breadRow->addStretch(1);
    // The last component shows: the bar scrolls to its end shortly after a change.
    _breadStart = -1;
    // The wait gives the new buttons time to be laid out before widths are compared. Several
    // rebuilds in a row start several timers, which does no harm: each works the place out from
    // scratch.
    QTimer::singleShot(200, this, [self = QPointer<FileManagerView>(this)] {
        if (self && self->_breadScroll->isVisible())
            self->breadCrumbScrollToEnd();
    });
}

void FileManagerView::breadCrumbScrollToEnd()
{
    // The last crumb shows its whole name where the box holds it, else as much as it holds with
    // the whole name as its tool tip.
    QToolButton *lastCrumb = nullptr;
    for (int i = 0; i < _breadRow->count(); ++i)
        if (auto *b = qobject_cast<QToolButton *>(_breadRow->itemAt(i)->widget()); b && b->objectName() == QLatin1String("crumb"))
            lastCrumb = b;
    if (lastCrumb) {
        const QString name = lastCrumb->property(kCrumbText).toString();
        const auto show = [&](const QString &text) { lastCrumb->setText(QString(text).replace(QLatin1Char('&'), QLatin1String("&&"))); };
        // The full name is put back before measuring, as an earlier, narrower layout may have cut
        // it.
        show(name);
        lastCrumb->setToolTip(QString());
        const int room = _breadScroll->viewport()->width();
        // The excess is taken off the width of the text alone. If the name is 300 wide, the whole
        // crumb 320 and the view 200, the excess is 120 and the name is cut to 180, which leaves
        // the 20 pixels around it.
        const int over = lastCrumb->sizeHint().width() - room;
        if (over > 0 && room > 0) {
            const QFontMetrics metrics = lastCrumb->fontMetrics();
            show(metrics.elidedText(name, Qt::ElideRight, std::max(1, metrics.horizontalAdvance(name) - over)));
            // A name that reads as markup is escaped; any other is its own tool tip.
            lastCrumb->setToolTip(Qt::mightBeRichText(name) ? plainTooltip(name) : name);
        }
    }
    // The items lie side by side from the left (no spacing); where each crumb begins, and
    // where the last item ends.
    QList<int> crumbStarts;
    int x = 0;
    for (int i = 0; i < _breadRow->count(); ++i) {
        // The stretch at the end has no widget and adds no width.
        QWidget *w = _breadRow->itemAt(i)->widget();
        if (!w)
            continue;
        if (w->objectName() == QLatin1String("crumb"))
            crumbStarts << x;
        // Size hints are summed instead of reading positions, because the row may not have been
        // laid out since its last change.
        x += w->sizeHint().width();
    }
    const int view = _breadScroll->viewport()->width();
    QWidget *crumbs = _breadScroll->widget();
    // Everything fits: the extra width from an earlier, longer path is taken back, and the bar is
    // held at the beginning.
    if (x <= view || crumbStarts.isEmpty()) {
        crumbs->setMinimumWidth(0);
        _breadStart = 0;
    } else {
        // The end in view, and no crumb cut at the left edge: the bar starts at the first crumb
        // that leaves room for everything after it (the rest of the row stays empty).
        _breadStart = crumbStarts.last();
        // Example: crumbs begin at 0, 60 and 150, the row ends at 300 and the view is 200 wide.
        // The start must be at least 100, so 150 is chosen. If no crumb is far enough along, the
        // last one stays chosen.
        for (const int start : std::as_const(crumbStarts))
            if (start >= x - view) {
                _breadStart = start;
                break;
            }
        // The bar can reach only the content's width less the view's. To start at 150 with a view
        // of 200, the content must be 350 wide although its items end at 300.
        crumbs->setMinimumWidth(std::max(_breadStart + view, x));
    }
    // The range may grow only once the row is laid out anew: the place is taken again then.
    _breadScroll->horizontalScrollBar()->setValue(_breadStart);
}

// Watches the location box, the breadcrumb's viewport and content, and the path field. True ends
// an event here; the others go on to the widget they were meant for.
bool FileManagerView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress &&
        (watched == _breadScroll->viewport() || watched == _breadScroll->widget() || watched->objectName() == QLatin1String("locationBox"))) {
        // A tap on the location box itself switches between the breadcrumb and the path.
        setLocationStatus(_status == LocationStatus::bread ? LocationStatus::pathLocation : LocationStatus::bread);
        if (_status == LocationStatus::pathLocation)
            QTimer::singleShot(0, _pathEdit, [e = _pathEdit] {
                // The focus waits for the end of the mouse press that opened the field. The cursor
                // goes to the end of the path, with nothing selected.
                e->setFocus();
                e->end(false);
            });
        return true;
    }
    if (watched == _breadScroll->viewport() && event->type() == QEvent::Resize && _breadStart >= 0) {
        // The box changes its width without the pane (a row beside it laid out anew): the end
        // of the path is fitted to the box it has now.
        QTimer::singleShot(0, this, [self = QPointer<FileManagerView>(this)] {
            if (self && self->_breadStart >= 0 && self->_breadScroll->isVisible())
                self->breadCrumbScrollToEnd();
        });
        // False, because the viewport still has to carry out its own resize.
        return false;
    }
    if (watched == _breadScroll->viewport() && event->type() == QEvent::Wheel) {
        auto *we = static_cast<QWheelEvent *>(event);
        QScrollBar *bar = _breadScroll->horizontalScrollBar();
        _breadStart = -1; // the user's place from now on
        // One notch of a common wheel reports 120, which moves the bar by 60 pixels: turning up
        // goes back towards the beginning of the path. The bar itself stops at its ends.
        bar->setValue(bar->value() - we->angleDelta().y() / 2);
        return true;
    }
    if (watched == _pathEdit && event->type() == QEvent::FocusOut) {
        debugPrint(QStringLiteral("focus changed on local"));
        if (_status != LocationStatus::fileSearchBar)
            QTimer::singleShot(0, this, [this] {
                // Looked at again after the focus has settled: the state may have changed in the
                // meantime, or the field may have the focus back.
                if (_status == LocationStatus::pathLocation && !_pathEdit->hasFocus())
                    setLocationStatus(LocationStatus::bread);
            });
    }
    return QWidget::eventFilter(watched, event);
}

// Opens the menu of starting points below the breadcrumb. Elsewhere than on Windows it holds just
// "/" and shows at once; on Windows the drives are fetched first and the menu opens after that.
void FileManagerView::showRootMenu()
{
    const bool isWindows = _controller->options().isWindows;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rootMenu"));
    // The menu deletes itself on closing, which is why the coroutine below holds it through a
    // guarded pointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The divider after the last item is shown too (a menu hides trailing ones by default).
    menu->setSeparatorsCollapsible(false);
    QAction *root = isWindows ? menu->addAction(tintedIcon(QStringLiteral(":/assets/files/computer.svg"), menuIconColor()),
                                                translate(_window, QStringLiteral("This PC")))
                              : menu->addAction(QStringLiteral("/"));
    root->setObjectName(QStringLiteral("rootMenuRoot"));
    connect(root, &QAction::triggered, this, [this] { runDetached(_controller->openDirectory(QStringLiteral("/"))); });
    menu->addSeparator();
    const QPoint at = serverMapToGlobal(_breadBox, QPoint(0, _breadBox->height() + 1));
    menu->setMinimumWidth(_breadBox->width());
    if (!isWindows) {
        menu->popup(at);
        return;
    }
    QPointer<FileManagerView> self(this);
    QPointer<QMenu> m(menu);
    runDetached([](QPointer<FileManagerView> view, QPointer<QMenu> rootMenu, QPoint pos) -> Task<void> {
        FileController *c = view->_controller;
        // A loading notice is shown for the remote side alone; a local read leaves the manager
        // null and the tag unused.
        OverlayDialogManager *dm = c->isLocal ? nullptr : c->dialogManager();
        const QString tag = dm ? showLoading(*dm, QStringLiteral("Waiting")) : QString();
        try {
            const FileDirectory drives =
                co_await whileAlive(view, c->fileFetcher().fetchDirectory(QStringLiteral("/"), c->isLocal, c->options().showHidden));
            if (!rootMenu)
                co_return;
            for (const Entry &d : drives.entries) {
                QAction *a = rootMenu->addAction(tintedIcon(QStringLiteral(":/assets/files/hard_drive.svg"), menuIconColor()), d.name);
                // A drive named "C:" is opened as "C:\", its root directory, while "C:" alone
                // would mean the current directory on that drive.
                const QString target = d.name + QLatin1Char('\\');
                QObject::connect(a, &QAction::triggered, view, [view, target] {
                    if (view)
                        runDetached(view->_controller->openDirectory(target));
                });
            }
            rootMenu->addSeparator();
        } catch (const std::exception &e) {
            // A failed fetch is logged and the code goes on, so the menu still opens with its
            // first entry.
            debugPrint(QStringLiteral("buildBread fetchDirectory err=%1").arg(QString::fromUtf8(e.what())));
        }
        if (dm && view)
            view->_controller->dialogManager()->dismissByTag(tag);
        if (rootMenu)
            rootMenu->popup(pos);
    }(self, m, at));
}

void FileManagerView::showMoreMenu(QPoint globalPos)
{
    // The menu is built anew each time, so its texts follow the language and the tick follows the
    // options as they are now.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("moreMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *hidden = menu->addAction(translate(_window, QStringLiteral("Show Hidden Files")));
    hidden->setObjectName(QStringLiteral("showHidden"));
    hidden->setCheckable(true);
    hidden->setChecked(_controller->options().showHidden);
    connect(hidden, &QAction::triggered, this, [this] { _controller->toggleShowHidden(); });
    QAction *all = menu->addAction(translate(_window, QStringLiteral("Select All")));
    all->setObjectName(QStringLiteral("selectAll"));
    connect(all, &QAction::triggered, this, [this] { _controller->selectedItems().selectAll(_controller->directory().entries); });
    QAction *none = menu->addAction(translate(_window, QStringLiteral("Unselect All")));
    none->setObjectName(QStringLiteral("unselectAll"));
    connect(none, &QAction::triggered, this, [this] { _controller->selectedItems().clear(); });
    menu->popup(globalPos);
}

void FileManagerView::showCreateFolderDialog()
{
    // The dialog needs a manager to show it; without one the button does nothing.
    OverlayDialogManager *dm = _controller->dialogManager();
    if (!dm)
        return;
    WindowContext *w = &_window;
    // The dialog's functions hold the window and a guarded controller instead of the pane, so they
    // do not rely on the pane still being there.
    QPointer<FileController> c(_controller);
    runDetached(dm->show([w, c](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        auto *field = new DialogTextField(translate(*w, QStringLiteral("Please enter the folder name")), std::nullopt);
        field->setObjectName(QStringLiteral("createFolderField"));
        // The error belongs to the name that was refused, so it goes away as soon as the text
        // changes.
        QObject::connect(field->lineEdit(), &QLineEdit::textChanged, field, [field] { field->setErrorText(std::nullopt); });
        auto submit = [w, c, field, close] {
            const QString name = field->text();
            // With an empty name, or with the controller gone, the dialog simply stays open.
            if (name.isEmpty() || !c)
                return;
            const bool win = c->options().isWindows;
            // "." and ".." stand for the directory itself and its parent, so neither can name a
            // new folder. A refused name keeps the dialog open with an error below the field.
            if (PathUtil::validName(name, win) && name != QLatin1String(".") && name != QLatin1String("..")) {
                // The path is put together on submit, so the folder is made in the directory the
                // pane shows then, not the one it showed when the dialog opened.
                runDetached(c->createDir(PathUtil::join(c->directory().path, name, win)));
                close(true);
            } else {
                field->setErrorText(translate(*w, QStringLiteral("Invalid folder name")));
            }
        };
        CustomAlertDialog::Options o;
        auto *title = new QWidget;
        auto *h = new QHBoxLayout(title);
        h->addStretch(1);
        auto *icon = new QLabel;
        icon->setPixmap(tintedIcon(QStringLiteral(":/assets/files/folder_new.svg"), QColor(0x2c, 0x8c, 0xff)).pixmap(24, 24));
        h->addWidget(icon);
        h->addWidget(new QLabel(translate(*w, QStringLiteral("Create Folder"))));
        h->addStretch(1);
        o.title = title;
        auto cancel = [close] { close(false); };
        // The buttons and the dialog's own submit and cancel share the same two functions, so both
        // ways run the same checks.
        const auto [cancelButton, okButton] = cancelOkButtons(*w, cancel, submit);
        o.actions = {cancelButton, okButton};
        o.onSubmit = submit;
        o.onCancel = cancel;
        return new CustomAlertDialog(field, o);
    }));
}

void FileManagerView::onContextMenu(const Entry &entry, QPoint globalPos)
{
    // The peer's version decides for both panes, the local one included. Without a session the
    // version is an empty text, and the comparison is made with that.
    const QString version = _session ? _session->sessionState()->peerInfo().version : QString();
    if (entry.isDrive() || versionCmp(_window, version, QStringLiteral("1.3.0")) < 0)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *rename = menu->addAction(translate(_window, QStringLiteral("Rename")));
    rename->setObjectName(QStringLiteral("rename"));
    // A copy, since the menu's action runs after this function has returned and the caller's entry
    // may be gone by then.
    const Entry e = entry;
    connect(rename, &QAction::triggered, this, [this, e] { runDetached(_controller->renameAction(e, _controller->isLocal)); });
    // The model keeps the path of the row the menu belongs to for as long as the menu is open. The
    // path is cleared when the menu hides, whether or not an item was chosen.
    _model->setContextEntryPath(entry.path);
    QPointer<FileListModel> model(_model);
    connect(menu, &QMenu::aboutToHide, this, [model] {
        if (model)
            model->setContextEntryPath(QString());
    });
    menu->popup(globalPos);
}
