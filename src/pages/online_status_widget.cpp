/*
 * Shows the state of the local service as a coloured dot, a text and a start link, and keeps the
 * window's shared status values up to date. Status text arrives on two paths, the server model's
 * signal and the widget's own poll, and both end in takeStatus, which decodes it and writes it to
 * the window state. The change signals of that state, of the stopped flag and of the service error
 * then call rebuild, which redraws the line; takeStatus itself touches no label.
 */
#include "pages/online_status_widget.h"

#include "foundation/my_theme.h"
#include "foundation/observable.h"
#include "foundation/option_helpers.h"
#include "foundation/local_service.h"
#include "base/periodic_immediate.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "foundation/core_bridge.h"
#include "models/session/session.h"
#include "models/cm/server_model.h"
#include "tessavon_impl.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <exception>
#include <optional>
#include <stdexcept>

ConnectStatus parseConnectStatus(const QString &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error("connect status is not a JSON object");
    const QJsonObject o = doc.object();
    // QJsonValue has one number type, so a whole number is told by a round trip through qint64:
    // 1.0 passes, 1.5 comes back as 1 and fails, and the text "1" is no number at all.
    const auto isInt = [](const QJsonValue &v) { return v.isDouble() && v.toDouble() == double(qint64(v.toDouble())); };
    const QJsonValue num = o.value(QLatin1String("status_num"));
    if (!isInt(num))
        throw std::runtime_error("connect status without an integer status_num");
    ConnectStatus status;
    switch (num.toInt()) {
    case 0:
        status.status = SvcStatus::connecting;
        break;
    case 1:
        status.status = SvcStatus::ready;
        break;
    default:
        status.status = SvcStatus::notReady;
    }
    // A missing or fractional count is no error, unlike a bad status_num: the field stays empty
    // and the status still counts.
    const QJsonValue count = o.value(QLatin1String("video_conn_count"));
    if (isInt(count))
        status.videoConnCount = count.toInt();
    return status;
}

// A stopped service outranks the last status, which may still say ready from before the stop. The
// switch has no default, so a compiler that warns about unhandled enumerators points here when
// SvcStatus grows.
QString serviceStatusTextKey(bool serviceStopped, SvcStatus status)
{
    if (serviceStopped)
        return QStringLiteral("Service is not running");
    switch (status) {
    case SvcStatus::connecting:
        return QStringLiteral("connecting_status");
    case SvcStatus::ready:
        return QStringLiteral("Ready");
    case SvcStatus::notReady:
        break;
    }
    return QStringLiteral("not_ready_status");
}

// Stopped shares the orange of connecting and is tested first, so a leftover ready cannot show
// green; red remains for a running service that is not ready.
QColor serviceStatusColor(bool serviceStopped, SvcStatus status)
{
    if (serviceStopped || status == SvcStatus::connecting)
        return QColor(0xFF, 0xA5, 0x00);
    if (status == SvcStatus::ready)
        return QColor(0x32, 0xBB, 0x52);
    return QColor(0xE5, 0x39, 0x35);
}

namespace {

class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }
    void setColor(const QColor &c)
    {
        _color = c;
        update();
    }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        // A corner radius of 4 on the fixed 8 by 8 square gives a full circle.
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    QColor _color;
};

} // namespace

// onStatusRebuilt already runs inside this constructor, through the first rebuild, so it must not
// count on the caller holding the new widget yet.
OnlineStatusWidget::OnlineStatusWidget(WindowContext &window, std::function<void()> onStatusRebuilt, QWidget *parent, PollClock *clock)
    : QWidget(parent), _window(window), _onStatusRebuilt(std::move(onStatusRebuilt))
{
    setObjectName(QStringLiteral("onlineStatusWidget"));
    // Read once, because the layout below is built only here. Without a binding the widget takes
    // the ordinary single row.
    _incomingOnly = _window.coreBridge().hasBinding() && _window.coreBridge().binding().isIncomingOnly();

    auto *dot = new StatusDot(this);
    dot->setObjectName(QStringLiteral("serviceStatusDot"));
    _dot = dot;
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("serviceStatusText"));
    _text->setTextFormat(Qt::PlainText);
    QFont f = _text->font();
    f.setPixelSize(14);
    _text->setFont(f);
    _startService = new QLabel(this);
    _startService->setObjectName(QStringLiteral("startServiceLink"));
    _startService->setTextFormat(Qt::RichText);
    _startService->setFont(f);
    _startService->setCursor(Qt::PointingHandCursor);
    connect(_startService, &QLabel::linkActivated, this, [this](const QString &) { start_service(_window, true); });

    if (_incomingOnly) {
        auto *grid = new QGridLayout(this);
        grid->setContentsMargins(12, 8, 12, 8);
        grid->setHorizontalSpacing(8);
        _text->setFixedWidth(226);
        grid->addWidget(_dot, 0, 0, Qt::AlignVCenter);
        grid->addWidget(_text, 0, 1);
        grid->addWidget(_startService, 1, 1);
    } else {
        setFixedHeight(42);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(8);
        row->addWidget(_dot, 0, Qt::AlignVCenter);
        row->addWidget(_text, 0, Qt::AlignVCenter);
        row->addWidget(_startService, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }

    connect(&_window.sharedValues().serviceStopped, &ObservableBool::changed, this, &OnlineStatusWidget::rebuild);
    // The window's server model reads the connect status twice a second: its answers are taken
    // as they come, and while it polls this line does not ask the core the same again.
    if (Session *session = windowSession(_window))
        _server = session->serverModel();
    if (_server)
        connect(_server, &ServerModel::connectStatusRead, this, [this](const QString &text) {
            // takeStatus throws for a bad answer, and an exception must not leave a slot into Qt's
            // signal delivery, so it ends here.
            try {
                takeStatus(text);
            } catch (const std::exception &) {
                // a bad answer changes nothing
            }
        });
    connect(&_window.windowState().svcStatus, &ObservableSvcStatus::changed, this, &OnlineStatusWidget::rebuild);
    connect(&_window.windowState().serviceError, &ObservableString::changed, this, &OnlineStatusWidget::rebuild);
    // The connections above bring later changes only; this shows the values already there. It
    // needs the dot and both labels, so it comes after their creation.
    rebuild();

    // While the window shows, the first poll right away (next turn of the loop), then once a
    // second; a slow answer does not hold the next poll back. The polls die with the line.
    _poll = new WindowShownPoll(
        this, std::chrono::milliseconds(kPollIntervalMs), [this] { return updateStatus(); }, clock);
}

OnlineStatusWidget::~OnlineStatusWidget()
{
    // Stopped while the members that a poll reads still exist.
    if (_poll)
        _poll->stop();
}

bool OnlineStatusWidget::serviceStopped() const
{
    return _window.sharedValues().serviceStopped.value();
}

// After each wait the members are used without another check of self, so the code relies on
// whileAlive not to resume once the widget is gone. Whether to ask for the status is settled
// before the first wait, and a server model that starts polling meanwhile does not cancel a read
// already sent.
Task<void> OnlineStatusWidget::updateStatus()
{
    QPointer<OnlineStatusWidget> self(this);
    WindowContext *window = &_window;
    // Both reads are sent together and awaited in their order: one turn of the event loop
    // for their answers instead of two, every second.
    auto publicServerRead = window->coreBridge().binding().mainIsUsingPublicServer();
    std::optional<Task<QString>> statusRead;
    if (!(_server && _server->polling()))
        statusRead.emplace(window->coreBridge().binding().mainGetConnectStatus());
    const bool usingPublicServer = co_await whileAlive(self, std::move(publicServerRead));
    _usingPublicServer.setValue(usingPublicServer);
    // A bad answer throws out of this task; the public server flag has been recorded by then.
    if (statusRead)
        takeStatus(co_await whileAlive(self, std::move(*statusRead)));
}

// An empty last text means that nothing has decoded yet. Without that second test a first answer
// that is empty would equal it, skip the parser and publish the default notReady as if the core
// had said so.
void OnlineStatusWidget::takeStatus(const QString &text)
{
    // Every time the same answer, as a rule: it is decoded only when it changed.
    if (text != _lastStatusText || _lastStatusText.isEmpty()) {
        // Parsed before the text is remembered: if this throws, both members still hold the last
        // good pair, and the same bad text is parsed again next time.
        _lastStatus = parseConnectStatus(text);
        _lastStatusText = text;
    }
    const ConnectStatus status = _lastStatus;
    // Written for a repeated answer too, so a value set elsewhere in the meantime gives way to the
    // core's.
    _window.windowState().svcStatus.setValue(status.status);
    if (status.videoConnCount)
        _window.windowState().videoConnCount.setValue(*status.videoConnCount);
}

void OnlineStatusWidget::rebuild()
{
    if (_onStatusRebuilt)
        _onStatusRebuilt();
    const bool stopped = serviceStopped();
    const SvcStatus status = _window.windowState().svcStatus.value();
    static_cast<StatusDot *>(_dot)->setColor(serviceStatusColor(stopped, status));
    // Not ready because of a problem of the service itself (a store that cannot be written): the
    // line says that problem, not the connection.
    const QString localProblem = _window.windowState().serviceError.value();
    // The service's own problem is named only in the notReady state; while stopped or connecting,
    // the general text wins even if an error is recorded.
    if (!stopped && status == SvcStatus::notReady && !localProblem.isEmpty())
        _text->setText(translate(_window, QStringLiteral("not_ready_local_status")).arg(localProblem));
    else
        _text->setText(translate(_window, serviceStatusTextKey(stopped, status)));
    const QColor link = palette().color(QPalette::Link);
    // The label is rich text, so the translation is escaped. Both values go into one arg call,
    // which fills the places in a single pass: a %1 inside the translation stays as it is.
    _startService->setText(QStringLiteral("<a href=\"start\" style=\"color:%1; text-decoration:underline\">%2</a>")
                               .arg(link.name(), translate(_window, QStringLiteral("Start service")).toHtmlEscaped()));
    _startService->setVisible(stopped);
}

void OnlineStatusWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The link colour and the translated texts are fixed into the labels by rebuild, so neither
    // follows a new palette or language by itself.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange)
        rebuild();
}
