/*
 * Runs one file-transfer session and shows it as a local pane, a remote pane and a job table. The
 * constructor makes the session object, takes the file model from it, starts the session and then
 * builds the views on that model. A drop that is accepted ends as a sendFiles call on the
 * controller of the side the files come from. Each tableChanged signal from the job controller
 * rebuilds the whole table. The destructor hands the session to a coroutine that outlives the page
 * and closes the model before the session.
 */
#include "desktop/pages/file_manager_page.h"

#include "models/path_util.h"

#include "common/widgets/loading_dialog.h"
#include "common/blockable_overlay_state.h"
#include "common/widgets/msg_box.h"
#include "common/overlay_dialog_manager.h"
#include "common/translate.h"
#include "common/widgets/blockable_overlay.h"
#include "desktop/pages/file_list_model.h"
#include "desktop/pages/file_manager_view.h"
#include "desktop/pages/file_transfer_dialogs.h"
#include "common/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "models/model.h"
#include "utils/debug_log.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <sys/stat.h>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QIcon pageIcon(const QString &path, const QColor &color, int rotate = 0)
{
    QPixmap pm = QIcon(path).pixmap(QSize(48, 48));
    {
        // The inner block ends the painter before the pixmap is rotated or copied.
        QPainter p(&pm);
        // SourceIn keeps the icon's alpha and replaces its colour, so one drawing serves for any
        // tint.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), color);
    }
    if (rotate)
        pm = pm.transformed(QTransform().rotate(rotate));
    return QIcon(pm);
}

QWidget *card(QWidget *child)
{
    auto *c = new QFrame;
    c->setObjectName(QStringLiteral("jobCard"));
    c->setStyleSheet(QStringLiteral("#jobCard { background: palette(base); border-radius: 15px; }"));
    auto *l = new QVBoxLayout(c);
    l->setContentsMargins(10, 8, 10, 8);
    l->addWidget(child);
    return c;
}

// A label that cuts the beginning of its text so that the end stays visible.
class StartElidedLabel : public QLabel {
public:
    explicit StartElidedLabel(const QString &text) : _full(text)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(20);
        setToolTip(text);
    }
    // A small fixed width lets the column shrink below the text; the label's own hint would follow
    // what it shows.
    QSize minimumSizeHint() const override { return QSize(20, QLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        setText(fontMetrics().elidedText(_full, Qt::ElideLeft, width()));
    }

private:
    QString _full;
};

} // namespace

FileManagerPage::FileManagerPage(WindowContext &window, FileManagerPageArgs args, QWidget *parent)
    : QWidget(parent), _window(window), _windowGuard(&window), _args(std::move(args))
{
    setObjectName(QStringLiteral("fileManagerPage"));
    // Open until this page has gone and its session has closed.
    if (_args.closes)
        _args.closes->begin();
    _ffi = std::make_unique<FFI>(window);
    _model = FileModel::of(_ffi.get());
    // The dialogs are in place before the session starts, so the model has them from its first
    // event on.
    _model->setDialogs(std::make_unique<FileTransferDialogs>(window, _ffi.get()));
    SessionStartArgs start;
    start.id = _args.id;
    start.isFileTransfer = true;
    start.password = _args.password;
    start.isSharedPassword = _args.isSharedPassword;
    start.connToken = _args.connToken;
    start.forceRelay = _args.forceRelay;
    _ffi->start(start);
    // The registry only refers to the session; the page owns it, so the entry has to be taken out
    // before the object goes.
    window.registry().putUnowned<FFI>(_ffi.get(), QStringLiteral("ft_") + _args.id);
    debugPrint(QStringLiteral("File manager page init success with id %1").arg(_args.id));

    // Layout: the page's overlay over one row: local pane, remote pane, job table (3:3:2).
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("fileManagerBody"));
    body->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _localView = new FileManagerView(_model->localController(), _ffi.get());
    _remoteView = new FileManagerView(_model->remoteController(), _ffi.get());
    // The flag names the pane dropped on, not where the data comes from: true is the local pane.
    _localView->onDropped = [this](const QMimeData *m) { handleDrop(m, true); };
    _remoteView->onDropped = [this](const QMimeData *m) { handleDrop(m, false); };
    row->addWidget(_localView, 3);
    row->addWidget(_remoteView, 3);
    auto *jobs = new QScrollArea;
    jobs->setObjectName(QStringLiteral("jobTable"));
    jobs->setFrameShape(QFrame::NoFrame);
    jobs->setWidgetResizable(true);
    _jobList = new QWidget;
    _jobList->setObjectName(QStringLiteral("jobList"));
    _jobLayout = new QVBoxLayout(_jobList);
    _jobLayout->setContentsMargins(8, 16, 16, 16);
    _jobLayout->setSpacing(6);
    jobs->setWidget(_jobList);
    row->addWidget(jobs, 2);

    _overlayState = new BlockableOverlayState(this);
    auto *overlay = new BlockableOverlay(_overlayState, body, this);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(overlay);
    _overlayState->applyToDialogManager(_ffi->dialogManager());

    connect(_model->jobController(), &JobController::tableChanged, this, &FileManagerPage::rebuildJobs);
    rebuildJobs();

    QPointer<FileManagerPage> self(this);
    // Deferred to the event loop, so it runs after the constructor has returned. An empty version
    // means the peer's information has not come yet; if it came first, no loading box is opened
    // that would then have nothing to close it.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        if (self->_ffi->ffiModel()->peerInfo.version.isEmpty())
            self->_loadingTag = showLoading(self->_ffi->dialogManager(), QStringLiteral("Connecting..."), [self] {
                if (self)
                    closeConnection(self->_window);
            });
        if (self->_args.tabController && self->_args.tabController->onSelected)
            self->_args.tabController->onSelected(self->_args.id);
    });
    // The peer's information closes "Connecting...".
    connect(_ffi->ffiModel(), &FfiModel::fileTransferReady, this, [self] {
        if (self && !self->_loadingTag.isEmpty())
            self->_ffi->dialogManager().dismissByTag(self->_loadingTag);
    });
}

FileManagerPage::~FileManagerPage()
{
    if (!_windowGuard) {
        // The window instance went first (the program is ending): nothing of the core or the
        // window can be reached any more.
        _ffi.reset();
        if (_args.closes)
            _args.closes->end();
        return;
    }
    // A table change during the close must not reach rebuildJobs: the page is already being
    // destroyed.
    disconnect(_model->jobController(), nullptr, this, nullptr);
    // The close goes on after this page is gone. All it needs is passed as arguments, which the
    // coroutine frame keeps; captures would die with the lambda object at the end of the
    // statement. The guarded pointers turn null if the window or the closes object goes first.
    QPointer<WindowContext> window(&_window);
    // The file model closes first (storing the panes' folders), then the session.
    [](std::unique_ptr<FFI> owned, QPointer<WindowContext> w, QString peerId, QPointer<FileManagerCloses> closes) -> QCoro::Task<void> {
        // Runs on each way out, an exception included, so the begin() of the constructor is
        // matched by one end().
        auto done = qScopeGuard([closes] {
            if (closes)
                closes->end();
        });
        FFI *f = owned.get();
        // A failure here is only logged, so that the session is still closed below.
        try {
            auto closing = FileModel::of(f)->close();
            co_await std::move(closing);
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("file model close failed: %1").arg(QString::fromUtf8(e.what())));
        }
        co_await f->close(true);
        f->dialogManager().dismissAll();
        if (w) {
            const QString tag = QStringLiteral("ft_") + peerId;
            // A new page for the same peer may have registered its own session under this tag in
            // the meantime; that entry is left alone.
            if (auto reg = w->registry().tryFind<FFI>(tag); reg && reg.get() == f)
                w->registry().remove<FFI>(tag);
        }
        // Ownership passes to the event loop, which deletes the object once the calls now running
        // have returned.
        owned.release()->deleteLater();
    }(std::move(_ffi), window, _args.id, _args.closes);
}

void FileManagerPage::rebuildJobs()
{
    // takeAt gives up the layout's ownership, so the item and its widget are both deleted here. A
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = _jobLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    JobController *jc = _model->jobController();
    const QColor labelColor = palette().color(QPalette::WindowText);
    if (jc->jobTable.isEmpty()) {
        auto *empty = new QWidget;
        auto *v = new QVBoxLayout(empty);
        auto *icon = new QLabel;
        icon->setPixmap(pageIcon(QStringLiteral(":/assets/files/transfer.svg"), labelColor).pixmap(40, 40));
        icon->setAlignment(Qt::AlignCenter);
        auto *text = new QLabel(translate(_window, QStringLiteral("No transfers in progress")));
        text->setObjectName(QStringLiteral("noTransfers"));
        text->setAlignment(Qt::AlignCenter);
        QFont f = text->font();
        // A font sized in pixels reports a point size of -1, so the pixel size is scaled instead:
        // 10 points become 12, while 14 pixels become 16 as the fraction is cut.
        if (f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() * 1.2);
        else
            f.setPixelSize(int(f.pixelSize() * 1.2));
        text->setFont(f);
        v->addStretch(1);
        v->addWidget(icon);
        v->addSpacing(10);
        v->addWidget(text);
        v->addStretch(1);
        auto *c = card(empty);
        c->setMinimumHeight(200);
        _jobLayout->addWidget(c);
        _jobLayout->addStretch(1);
        return;
    }
    for (int i = 0; i < jc->jobTable.size(); ++i) {
        JobProgress &job = jc->jobTable[i];
        auto *rowWidget = new QWidget;
        rowWidget->setObjectName(QStringLiteral("job-%1").arg(job.id));
        rowWidget->setProperty("jobId", job.id);
        auto *h = new QHBoxLayout(rowWidget);
        h->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel;
        icon->setObjectName(QStringLiteral("jobIcon"));
        const bool deletion = job.type != JobType::transfer;
        icon->setProperty("direction", deletion ? QStringLiteral("delete") : job.isRemote ? QStringLiteral("left") : QStringLiteral("right"));
        // A job with isRemote set points left, towards the local pane, by turning the right-facing
        // chevron 180 degrees.
        icon->setPixmap(deletion ? pageIcon(QStringLiteral(":/assets/files/delete_outline.svg"), labelColor).pixmap(22, 22)
                                 : pageIcon(QStringLiteral(":/assets/files/chevron_right.svg"), labelColor, job.isRemote ? 180 : 0).pixmap(22, 22));
        h->addWidget(icon);
        auto *middle = new QVBoxLayout;
        auto *name = new StartElidedLabel(PathUtil::displayText(job.jobName));
        name->setObjectName(QStringLiteral("jobName"));
        middle->addWidget(name);
        const QString statusText = job.getStatus(_window);
        auto *status = new QLabel(statusText);
        status->setObjectName(QStringLiteral("jobStatus"));
        status->setTextFormat(Qt::PlainText);
        status->setToolTip(statusText);
        status->setStyleSheet(QStringLiteral("color: gray; font-size: 12px;"));
        middle->addWidget(status);
        if (job.type == JobType::transfer && job.state == JobState::inProgress) {
            auto *bar = new QProgressBar;
            bar->setObjectName(QStringLiteral("jobProgress"));
            bar->setRange(0, 1000);
            // An unknown total shows an empty bar rather than a fraction that is not a number.
            const double fraction = job.totalSize > 0 ? std::clamp(double(job.finishedSize) / double(job.totalSize), 0.0, 1.0) : 0.0;
            // The bar counts in thousandths, the label in whole per cent, both rounded down: 4567
            // of 10000 bytes set the bar to 456 and show 45%.
            bar->setValue(int(fraction * 1000));
            bar->setFormat(QStringLiteral("%1%").arg(int(fraction * 100)));
            bar->setTextVisible(true);
            bar->setAlignment(Qt::AlignCenter);
            bar->setMaximumHeight(16);
            middle->addWidget(bar);
        }
        h->addLayout(middle, 1);
        // The click handlers copy the id and look the job up when clicked, since job is a
        // reference into a table that can change before then.
        const int id = job.id;
        QPointer<JobController> jcGuard(jc);
        auto makeButton = [this](const QString &label, const QString &iconPath) {
            auto *b = new QToolButton;
            // The untranslated label is compared, so the object names stay the same in every
            // language.
            b->setObjectName(label == QLatin1String("Resume") ? QStringLiteral("jobResume") : QStringLiteral("jobDelete"));
            b->setToolTip(translate(_window, label));
            b->setIcon(pageIcon(iconPath, Qt::white));
            b->setFixedSize(28, 28);
            b->setStyleSheet(QStringLiteral("QToolButton { background: #2c8cff; border-radius: 4px; } QToolButton:hover { background: #5aa6ff; }"));
            return b;
        };
        if (job.state == JobState::paused) {
            auto *resume = makeButton(QStringLiteral("Resume"), QStringLiteral(":/assets/files/refresh.svg"));
            connect(resume, &QToolButton::clicked, this, [jcGuard, id] {
                if (jcGuard)
                    jcGuard->resumeJob(id);
            });
            h->addWidget(resume);
        }
        auto *del = makeButton(QStringLiteral("Delete"), QStringLiteral(":/assets/files/close.svg"));
        connect(del, &QToolButton::clicked, this, [jcGuard, id] {
            if (!jcGuard)
                return;
            jcGuard->removeRow(jcGuard->getJob(id));
            jcGuard->cancelJob(id);
        });
        h->addWidget(del);
        _jobLayout->addWidget(card(rowWidget));
    }
    // Takes up the spare height, so the cards stay packed at the top.
    _jobLayout->addStretch(1);
}

void FileManagerPage::handleDrop(const QMimeData *mime, bool toLocal)
{
    const QString type = QString::fromLatin1(FileListModel::kMimeType);
    // The panes' own format is tested first: it says which side the entries come from, which URLs
    // do not.
    if (mime->hasFormat(type)) {
        // Entries dragged from the other pane: sent into this pane's folder.
        const QJsonObject payload = QJsonDocument::fromJson(mime->data(type)).object();
        const bool fromLocal = payload.value(QStringLiteral("is_local")).toBool();
        // A pane dropped on itself has nothing to send: source and target would be the same side.
        if (fromLocal == toLocal)
            return;
        FileController *source = fromLocal ? _model->localController() : _model->remoteController();
        FileController *target = toLocal ? _model->localController() : _model->remoteController();
        QList<Entry> items;
        for (const QJsonValue &v : payload.value(QStringLiteral("entries")).toArray()) {
            const QJsonObject o = v.toObject();
            Entry e;
            e.path = o.value(QStringLiteral("path")).toString();
            e.name = o.value(QStringLiteral("name")).toString();
            // An entry without a type counts as 4, the type handleDragDone gives dropped files
            // too.
            e.entryType = o.value(QStringLiteral("entry_type")).toInt(4);
            e.size = o.value(QStringLiteral("size")).toInteger();
            e.modifiedTime = o.value(QStringLiteral("modified_time")).toInteger();
            items << e;
        }
        source->sendFiles(items, fromLocal, target->directoryData());
        source->selectedItems().clear();
        return;
    }
    if (mime->hasUrls()) {
        QStringList paths;
        for (const QUrl &u : mime->urls())
            if (const auto path = PathUtil::textOfLocalUrl(u))
                paths << *path;
        handleDragDone(paths, toLocal);
    }
}

void FileManagerPage::handleDragDone(const QStringList &paths, bool isLocal)
{
    // Files from outside can only be sent to the peer; dropped on the local pane they are ignored.
    if (isLocal)
        return;
    SelectedItems items(true);
    for (const QString &p : paths) {
        QString path = p;
        // /home/ann/docs/ becomes /home/ann/docs, so that the name below is docs and not empty.
        // The length test leaves a lone / as it is.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        Entry e;
        e.entryType = 4;
        e.modifiedTime = 0;
        e.path = path;
        // The name after the last separator of this computer's paths.
        const int cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
        // For /tmp/a.txt the last separator is at 4 and mid(5) gives a.txt; with no separator, cut
        // is -1 and the whole path is the name.
        e.name = cut < 0 ? path : path.mid(cut + 1);
        // By its bytes: a name that is not UTF-8 is this file, not one that reads alike.
        struct stat st{};
        // One unreadable path gives up the whole drop: sendFiles comes after the loop, so none of
        // the earlier files has been sent.
        if (::stat(PathUtil::nameBytesOfText(path).constData(), &st) != 0) {
            debugPrint(QStringLiteral("Failed to read the dropped file %1").arg(path));
            return;
        }
        // A directory's own st_size says nothing about its content, so 0 is given.
        e.size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
        items.add(e);
    }
    FileController *local = _model->localController();
    local->sendFiles(items.items(), true, _model->remoteController()->directoryData());
}
