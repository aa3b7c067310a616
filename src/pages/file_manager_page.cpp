#include "pages/file_manager_page.h"

#include "models/files/path_util.h"

#include "widgets/dialogs/loading_dialog.h"
#include "foundation/blockable_overlay_state.h"
#include "widgets/dialogs/msg_box.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/text_format.h"
#include "foundation/translate.h"
#include "widgets/session/blockable_overlay.h"
#include "widgets/controls/plain_tooltip.h"
#include "pages/file_list_model.h"
#include "pages/file_manager_view.h"
#include "pages/file_transfer_dialogs.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_state.h"
#include "models/files/file_model.h"
#include "models/session/session.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"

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
#include <QSet>
#include <QTextLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The least width of the job column: a card's name, status and buttons, and the empty table's
// text in large letters, by whole words.
constexpr int kJobColumnLeastWidth = 200;

QIcon pageIcon(const QString &path, const QColor &color, int rotate = 0)
{
    QPixmap pm = QIcon(path).pixmap(QSize(48, 48));
    {
        QPainter p(&pm);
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
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(plainTooltip(text));
    }
    QSize minimumSizeHint() const override { return QSize(20, QLabel::minimumSizeHint().height()); }
    void setFullText(const QString &text)
    {
        if (text == _full && !QLabel::text().isEmpty())
            return;
        _full = text;
        setToolTip(plainTooltip(text));
        setText(fontMetrics().elidedText(_full, Qt::ElideLeft, width()));
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        setText(fontMetrics().elidedText(_full, Qt::ElideLeft, width()));
    }

private:
    QString _full;
};

// A status line that wraps, also inside a long word, onto at most `maxLines` lines and cuts
// the last one with "..." when the text goes on: a long error never widens the job column.
// text() stays the whole text (shown in the tooltip).
class WrappedStatusLabel : public QLabel {
public:
    explicit WrappedStatusLabel(int maxLines) : _maxLines(maxLines)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return int(lines(width).size()) * fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom();
    }
    QSize sizeHint() const override { return QSize(QLabel::sizeHint().width(), heightForWidth(width() > 0 ? width() : 200)); }
    QSize minimumSizeHint() const override { return QSize(20, fontMetrics().lineSpacing()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        int y = area.top();
        for (const QString &line : lines(area.width())) {
            p.drawText(QRect(area.left(), y, area.width(), fontMetrics().lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += fontMetrics().lineSpacing();
        }
    }
    void changeEvent(QEvent *e) override
    {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
            updateGeometry();
    }

private:
    // The shown lines at `width`: the text broken at spaces where it can, anywhere where it
    // must; the last one cut when more would follow.
    QStringList lines(int width) const
    {
        const QString shown = text().simplified();
        if (width <= 0 || shown.isEmpty())
            return {shown};
        QTextLayout layout(shown, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList out;
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (int(out.size()) == _maxLines - 1) {
                out << fontMetrics().elidedText(shown.mid(line.textStart()), Qt::ElideRight, width);
                break;
            }
            out << shown.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return out;
    }
    const int _maxLines;
};

// One job of the job column, updated in place as the job goes on.
class JobCard : public QFrame {
public:
    JobCard(WindowContext &window, JobController *jobs, int id) : _window(window), _id(id)
    {
        setObjectName(QStringLiteral("jobCard"));
        setStyleSheet(QStringLiteral("#jobCard { background: palette(base); border-radius: 15px; }"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(10, 8, 10, 8);
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("job-%1").arg(id));
        row->setProperty("jobId", id);
        outer->addWidget(row);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        _icon = new QLabel;
        _icon->setObjectName(QStringLiteral("jobIcon"));
        h->addWidget(_icon, 0, Qt::AlignTop);
        auto *middle = new QVBoxLayout;
        _name = new StartElidedLabel(QString());
        _name->setObjectName(QStringLiteral("jobName"));
        middle->addWidget(_name);
        _status = new WrappedStatusLabel(3);
        _status->setObjectName(QStringLiteral("jobStatus"));
        _status->setStyleSheet(QStringLiteral("color: gray; font-size: 12px;"));
        middle->addWidget(_status);
        _middle = middle;
        h->addLayout(middle, 1);
        _buttons = h;
        _jobs = jobs;
        auto *del = button(QStringLiteral("Delete"), QStringLiteral(":/assets/files/close.svg"));
        QPointer<JobController> guard(jobs);
        connect(del, &QToolButton::clicked, this, [guard, id] {
            if (!guard)
                return;
            guard->removeRow(guard->getJob(id));
            runDetached(guard->cancelJob(id));
        });
        h->addWidget(del, 0, Qt::AlignTop);
    }

    int id() const { return _id; }

    void showJob(JobProgress &job)
    {
        const QColor label = palette().color(QPalette::WindowText);
        const bool deletion = job.type != JobType::transfer;
        const QString direction = deletion ? QStringLiteral("delete") : job.isRemote ? QStringLiteral("left") : QStringLiteral("right");
        if (_icon->property("direction").toString() != direction || _iconColor != label) {
            _icon->setProperty("direction", direction);
            _iconColor = label;
            _icon->setPixmap(deletion ? pageIcon(QStringLiteral(":/assets/files/delete_outline.svg"), label).pixmap(22, 22)
                                      : pageIcon(QStringLiteral(":/assets/files/chevron_right.svg"), label, job.isRemote ? 180 : 0).pixmap(22, 22));
        }
        _name->setFullText(PathUtil::displayAbsolutePath(job.jobName));
        const QString status = job.getStatus(_window);
        if (_status->text() != status) {
            _status->setText(status);
            _status->setToolTip(plainTooltip(status));
            _status->updateGeometry();
        }
        // The bar only while a transfer runs, "Resume" only while it is paused.
        const bool running = job.type == JobType::transfer && job.state == JobState::inProgress;
        if (running && !_bar) {
            _bar = new QProgressBar;
            _bar->setObjectName(QStringLiteral("jobProgress"));
            _bar->setRange(0, 1000);
            _bar->setTextVisible(true);
            _bar->setAlignment(Qt::AlignCenter);
            _bar->setMaximumHeight(16);
            _bar->setMinimumWidth(20);
            _middle->addWidget(_bar);
        } else if (!running && _bar) {
            drop(_bar);
        }
        if (_bar) {
            // An unknown total shows an empty bar rather than a fraction that is not a number.
            const double fraction = job.totalSize > 0 ? std::clamp(double(job.finishedSize) / double(job.totalSize), 0.0, 1.0) : 0.0;
            _bar->setValue(int(fraction * 1000));
            _bar->setFormat(QStringLiteral("%1%").arg(int(fraction * 100)));
        }
        const bool paused = job.state == JobState::paused;
        if (paused && !_resume) {
            _resume = button(QStringLiteral("Resume"), QStringLiteral(":/assets/files/refresh.svg"));
            connect(_resume, &QToolButton::clicked, this, [guard = QPointer<JobController>(_jobs), id = _id] {
                if (guard)
                    guard->resumeJob(id);
            });
            // Before "Delete", which stays at the end.
            _buttons->insertWidget(_buttons->count() - 1, _resume, 0, Qt::AlignTop);
        } else if (!paused && _resume) {
            drop(_resume);
        }
    }

private:
    // Takes a part away; it may be what is being clicked, so it goes once that is over.
    template <class W>
    static void drop(QPointer<W> &w)
    {
        w->hide();
        w->setObjectName(QString());
        w->deleteLater();
        w = nullptr;
    }
    QToolButton *button(const QString &label, const QString &iconPath)
    {
        auto *b = new QToolButton;
        b->setObjectName(label == QLatin1String("Resume") ? QStringLiteral("jobResume") : QStringLiteral("jobDelete"));
        b->setToolTip(translate(_window, label));
        b->setIcon(pageIcon(iconPath, Qt::white));
        b->setFixedSize(28, 28);
        b->setStyleSheet(QStringLiteral("QToolButton { background: #2c8cff; border-radius: 4px; } QToolButton:hover { background: #5aa6ff; }"));
        return b;
    }

    WindowContext &_window;
    const int _id;
    QLabel *_icon;
    QColor _iconColor;
    StartElidedLabel *_name;
    WrappedStatusLabel *_status;
    QVBoxLayout *_middle;
    QHBoxLayout *_buttons;
    QPointer<JobController> _jobs;
    QPointer<QProgressBar> _bar;
    QPointer<QToolButton> _resume;
};

} // namespace

FileManagerPage::FileManagerPage(WindowContext &window, FileManagerPageArgs args, QWidget *parent)
    : QWidget(parent), _window(window), _windowGuard(&window), _args(std::move(args))
{
    setObjectName(QStringLiteral("fileManagerPage"));
    // Open until this page has gone and its session has closed.
    if (_args.closes)
        _args.closes->begin();
    _session = std::make_unique<Session>(window);
    _model = FileModel::of(_session.get());
    _model->setDialogs(std::make_unique<FileTransferDialogs>(window, _session.get()));
    _args.request.type = WindowType::FileTransfer;
    _session->start(_args.request);
    debugPrint(QStringLiteral("File manager page init success with id %1").arg(_args.request.id));

    // Layout: the page's overlay over one row: local pane, remote pane, job table (3:3:2).
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("fileManagerBody"));
    body->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _localView = new FileManagerView(_model->localController(), _session.get());
    _remoteView = new FileManagerView(_model->remoteController(), _session.get());
    _localView->onDropped = [this](const QMimeData *m) { handleDrop(m, true); };
    _remoteView->onDropped = [this](const QMimeData *m) { handleDrop(m, false); };
    row->addWidget(_localView, 3);
    row->addWidget(_remoteView, 3);
    auto *jobs = new QScrollArea;
    _jobScroll = jobs;
    jobs->setObjectName(QStringLiteral("jobTable"));
    jobs->setFrameShape(QFrame::NoFrame);
    jobs->setWidgetResizable(true);
    // Every line of a job wraps or is cut to the column's width: never a sideways bar.
    jobs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _jobList = new QWidget;
    _jobList->setObjectName(QStringLiteral("jobList"));
    _jobLayout = new QVBoxLayout(_jobList);
    _jobLayout->setContentsMargins(8, 16, 16, 16);
    _jobLayout->setSpacing(6);
    jobs->setWidget(_jobList);
    // Never so narrow that a job's lines break inside their words: the panes give way first.
    jobs->setMinimumWidth(kJobColumnLeastWidth);
    row->addWidget(jobs, 2);
    buildEmptyJobs();
    connect(jobs->verticalScrollBar(), &QScrollBar::rangeChanged, this, &FileManagerPage::revealNewJob);
    connect(jobs->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { _revealJob = nullptr; });

    _overlayState = new BlockableOverlayState(this);
    auto *overlay = new BlockableOverlay(_overlayState, body, this);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(overlay);
    _overlayState->applyToDialogManager(_session->dialogManager());

    connect(_model->jobController(), &JobController::tableChanged, this, &FileManagerPage::rebuildJobs);
    rebuildJobs();

    QPointer<FileManagerPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Not over what the session already said (an unreachable peer's error comes first).
        if (self->_session->sessionState()->peerInfo().version.isEmpty() && self->_session->dialogManager().tags().isEmpty())
            self->_loadingTag = showLoading(self->_session->dialogManager(), QStringLiteral("Connecting..."), [self] {
                if (self)
                    closeConnection(self->_window);
            });
        if (self->_args.tabController && self->_args.tabController->onSelected)
            self->_args.tabController->onSelected(self->_args.request.id);
    });
    // The peer's information closes "Connecting...".
    connect(_session->sessionState(), &SessionState::fileTransferReady, this, [self] {
        if (self && !self->_loadingTag.isEmpty())
            self->_session->dialogManager().dismissByTag(self->_loadingTag);
    });
}

FileManagerPage::~FileManagerPage()
{
    if (!_windowGuard) {
        // The window instance went first (the program is ending): nothing of the core or the
        // window can be reached any more.
        _session.reset();
        if (_args.closes)
            _args.closes->end();
        return;
    }
    disconnect(_model->jobController(), nullptr, this, nullptr);
    // The file model closes first (storing the panes' folders), then the session.
    runDetached([](std::unique_ptr<Session> owned, QPointer<FileManagerCloses> closes) -> Task<void> {
        auto done = qScopeGuard([closes] {
            if (closes)
                closes->end();
        });
        Session *f = owned.get();
        try {
            auto closing = FileModel::of(f)->close();
            co_await std::move(closing);
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("file model close failed: %1").arg(QString::fromUtf8(e.what())));
        }
        co_await f->close(true);
        f->dialogManager().dismissAll();
        owned.release()->deleteLater();
    }(std::move(_session), _args.closes));
}

void FileManagerPage::buildEmptyJobs()
{
    auto *empty = new QWidget;
    auto *v = new QVBoxLayout(empty);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("noTransfersIcon"));
    icon->setAlignment(Qt::AlignCenter);
    auto *text = new QLabel;
    text->setObjectName(QStringLiteral("noTransfers"));
    text->setAlignment(Qt::AlignCenter);
    // Wraps rather than widening the column (large scales, long translations).
    text->setWordWrap(true);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont f = text->font();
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
    _emptyJobs = card(empty);
    _emptyJobs->setMinimumHeight(200);
    _jobLayout->addWidget(_emptyJobs);
    _jobLayout->addStretch(1);
}

void FileManagerPage::rebuildJobs()
{
    // The cards are kept and updated in place: the column keeps its scroll position and the
    // buttons under the pointer while jobs go on.
    JobController *jc = _model->jobController();
    const bool empty = jc->jobTable.isEmpty();
    _emptyJobs->setVisible(empty);
    if (empty) {
        const QColor labelColor = palette().color(QPalette::WindowText);
        if (auto *icon = _emptyJobs->findChild<QLabel *>(QStringLiteral("noTransfersIcon")))
            icon->setPixmap(pageIcon(QStringLiteral(":/assets/files/transfer.svg"), labelColor).pixmap(40, 40));
        if (auto *text = _emptyJobs->findChild<QLabel *>(QStringLiteral("noTransfers")))
            text->setText(translate(_window, QStringLiteral("No transfers in progress")));
    }
    QSet<int> present;
    QWidget *added = nullptr;
    for (int i = 0; i < jc->jobTable.size(); ++i) {
        JobProgress &job = jc->jobTable[i];
        present.insert(job.id);
        auto *jobCard = static_cast<JobCard *>(_jobCards.value(job.id));
        if (!jobCard) {
            jobCard = new JobCard(_window, jc, job.id);
            _jobCards.insert(job.id, jobCard);
            added = jobCard;
        }
        // After the empty card, in table order.
        if (_jobLayout->indexOf(jobCard) != i + 1) {
            _jobLayout->removeWidget(jobCard);
            _jobLayout->insertWidget(i + 1, jobCard);
        }
        jobCard->showJob(job);
    }
    for (auto it = _jobCards.begin(); it != _jobCards.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        // Its own Delete button may be what asked for this: the card goes once that is done.
        _jobLayout->removeWidget(it.value());
        it.value()->hide();
        it.value()->deleteLater();
        it = _jobCards.erase(it);
    }
    // A new job is scrolled into view once the column has been laid out anew (when its
    // range grows, or on the next turn when it does not), until the user scrolls the column.
    if (added) {
        _revealJob = added;
        QTimer::singleShot(0, this, &FileManagerPage::revealNewJob);
    }
}

void FileManagerPage::revealNewJob()
{
    if (_revealJob)
        _jobScroll->ensureWidgetVisible(_revealJob, 0, 0);
}

void FileManagerPage::handleDrop(const QMimeData *mime, bool toLocal)
{
    const QString type = QString::fromLatin1(FileListModel::kMimeType);
    if (mime->hasFormat(type)) {
        // Entries dragged from the other pane: sent into this pane's folder.
        const QJsonObject payload = QJsonDocument::fromJson(mime->data(type)).object();
        const bool fromLocal = payload.value(QStringLiteral("is_local")).toBool();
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
            e.entryType = o.value(QStringLiteral("entry_type")).toInt(4);
            e.size = o.value(QStringLiteral("size")).toInteger();
            e.modifiedTime = o.value(QStringLiteral("modified_time")).toInteger();
            items << e;
        }
        runDetached(source->sendFiles(items, fromLocal, target->directoryData()));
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
    if (isLocal)
        return;
    SelectedItems items(true);
    for (const QString &p : paths) {
        QString path = p;
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        Entry e;
        e.entryType = 4;
        e.modifiedTime = 0;
        e.path = path;
        // The name after the last separator of this computer's paths.
        const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
        e.name = cut < 0 ? path : path.mid(cut + 1);
        // By its bytes: a name that is not UTF-8 is this file, not one that reads alike.
        struct stat st {};
        if (::stat(PathUtil::nameBytesOfText(path).constData(), &st) != 0) {
            debugPrint(QStringLiteral("Failed to read the dropped file %1").arg(path));
            return;
        }
        e.size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
        items.add(e);
    }
    FileController *local = _model->localController();
    runDetached(local->sendFiles(items.items(), true, _model->remoteController()->directoryData()));
}
