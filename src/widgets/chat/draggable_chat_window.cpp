/*
 * Puts a chat page into a frame that floats over its parent and is dragged by its own caption bar.
 * The stored position is loaded, or set to a start value, before the Draggable base receives it;
 * drags of the caption then go to onPanUpdate, and onMoved hands the new place to the chat model.
 * The model's chatWindowActive flag controls how strongly the caption is drawn, and a filter on
 * the whole application sets it again on a press inside the window. The close button asks the
 * model to hide the overlay and does not destroy the window itself.
 */
#include "widgets/chat/draggable_chat_window.h"

#include "foundation/blockable_overlay_state.h"
#include "foundation/my_theme.h"
#include "foundation/translate.h"
#include "widgets/chat/chat_page.h"
#include "widgets/window/custom_app_bar.h"
#include "widgets/controls/action_icon.h"
#include "widgets/cm/cm_icons.h"
#include "models/session/chat_model.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// Called while the base class is being initialised, so it may not use the window object. The
// result points to the entry held by DraggablePositions, not to a copy.
DraggableKeyPosition *chatPosition(WindowContext &window, QPoint init)
{
    DraggableKeyPosition &pos = DraggablePositions::of(window).chatWindow;
    if (!pos.isLoaded())
        pos.load();
    // The start position is used only when loading gave no valid one; a remembered place wins over
    // it.
    if (pos.isInvalid())
        pos.update(QPointF(init));
    return &pos;
}

} // namespace

DraggableChatWindow::DraggableChatWindow(WindowContext &window, ChatModel *chatModel, QPoint chatInitPos, QWidget *parent)
    : Draggable(chatPosition(window, chatInitPos), QSize(kWidth, kHeight), nullptr, parent), _chatModel(chatModel)
{
    setObjectName(QStringLiteral("draggableChatWindow"));
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("chatWindowFrame"));
    auto applyTheme = [frame] {
        frame->setStyleSheet(
            QStringLiteral("#chatWindowFrame { background: %1; border: 1px solid #d0d0d0; }").arg(MyTheme::current().background.name()));
    };
    applyTheme();
    // The frame is the receiver, so the connection ends with it and the lambda never uses a
    // deleted frame.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, frame, applyTheme);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto *col = new QVBoxLayout(frame);
    col->setContentsMargins(1, 1, 1, 1);
    col->setSpacing(0);

    auto *caption = new QWidget;
    caption->setFixedHeight(38);
    caption->setObjectName(QStringLiteral("chatWindowCaption"));
    caption->setStyleSheet(QStringLiteral("#chatWindowCaption { border-bottom: 1px solid rgba(128,128,128,50); }"));
    auto *row = new QHBoxLayout(caption);
    row->setContentsMargins(8, 0, 4, 0);
    _icon = new QLabel(caption);
    _icon->setPixmap(cmPixmap(QStringLiteral("chat_bubble"), MyTheme::current().primary, 18));
    row->addWidget(_icon);
    _title = new QLabel(translate(window, QStringLiteral("Chat")), caption);
    _title->setObjectName(QStringLiteral("chatWindowTitle"));
    row->addWidget(_title);
    row->addStretch(1);
    // The lambdas below hold this guarded copy, as the model may be destroyed while the window
    // still exists.
    QPointer<ChatModel> model(chatModel);
    ActionIcon::Options close;
    close.message = translate(window, QStringLiteral("Close"));
    close.icon = TabbarGlyph::close;
    close.isClose = true;
    close.iconSize = 12;
    close.boxSize = 32;
    close.onTap = [model] {
        if (model)
            model->hideChatWindowOverlay();
    };
    auto *closeButton = new ActionIcon(close, caption);
    closeButton->setObjectName(QStringLiteral("chatWindowClose"));
    row->addWidget(closeButton);
    QPointer<DraggableChatWindow> self(this);
    auto *bar = new CustomAppBar(
        [self](QPoint delta) {
            if (self)
                self->onPanUpdate(QPointF(delta));
        },
        caption, frame);
    bar->setFixedHeight(38);
    col->addWidget(bar);
    // Without a page type, readOnly returns false, so this page keeps its input row even after the
    // client disconnects.
    _page = new ChatPage(chatModel, std::nullopt, frame);
    col->addWidget(_page, 1);
    onMoved = [model](QPointF p) {
        if (model)
            model->setChatWindowPosition(p.toPoint());
    };

    if (chatModel) {
        connect(&chatModel->chatWindowActive, &ObservableBool::changed, this, &DraggableChatWindow::applyActive);
        // The signal reports later changes only, so the starting value is applied by hand.
        applyActive(chatModel->chatWindowActive.value());
    }
    // A press is delivered to the child widget under the pointer. A filter on this window alone
    // would miss it, so the filter sits on the application.
    qApp->installEventFilter(this);
}

DraggableChatWindow::~DraggableChatWindow()
{
    // qApp is null once the application object is gone, which can happen before this window is
    // destroyed.
    if (qApp)
        qApp->removeEventFilter(this);
}

// A label without an effect, as when there is no chat model, counts as fully opaque.
double DraggableChatWindow::titleOpacity() const
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(_title->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void DraggableChatWindow::applyActive(bool active)
{
    for (QLabel *l : {_icon, _title}) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(l->graphicsEffect());
        if (!effect) {
            // setGraphicsEffect gives the effect to the label. It is created on the first call and
            // reused afterwards.
            effect = new QGraphicsOpacityEffect(l);
            l->setGraphicsEffect(effect);
        }
        effect->setOpacity(active ? 1.0 : 0.4);
    }
}

bool DraggableChatWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A press inside the window makes it active again and blocks the view below.
    if (event->type() == QEvent::MouseButtonPress && _chatModel && !_chatModel->chatWindowActive.value()) {
        // An application filter also sees events for objects that are not widgets, such as
        // QWindow; for these the cast gives null and the press is ignored.
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && (w == this || isAncestorOf(w))) {
            _chatModel->chatWindowActive.setValue(true);
            if (BlockableOverlayState *state = _chatModel->overlayState())
                state->setMiddleBlocked(true);
        }
    }
    // The press is not consumed above, so the click that activates the window can also reach the
    // button or field under it.
    return Draggable::eventFilter(watched, event);
}
