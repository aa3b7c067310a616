/*
 * Swaps a search button for a small text field and back, and keeps the field's text equal to the
 * window's peerSearchText. Typing writes to that value, and a change made elsewhere is copied into
 * the field. open and closeField switch between the two forms, and closing also clears the search.
 * An event filter on the field follows its focus to set the hint and select the text.
 */
#include "widgets/peers/peer_search_bar.h"

#include "foundation/my_theme.h"
#include "foundation/translate.h"
#include "widgets/controls/hover_action.h"
#include "foundation/window_context.h"
#include "models/peers/peer_lists.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

namespace {

class IconBox : public QWidget {
public:
    IconBox(PeerIcon icon, QWidget *parent) : QWidget(parent), _icon(icon) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The colour is read at each paint, so a theme switch needs only a repaint of the box.
        paintPeerIcon(&p, _icon, QRectF(2, 2, 16, 16), MyTheme::current().hint);
    }

private:
    PeerIcon _icon;
};

} // namespace

PeerSearchBar::PeerSearchBar(WindowContext &window, QWidget *parent) : QWidget(parent), _window(window)
{
    setObjectName(QStringLiteral("peerSearchBar"));
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    _button = new HoverAction(
        PeerIcon::search, translate(window, QStringLiteral("Search")), [this] { open(); }, this);
    _button->setObjectName(QStringLiteral("peerSearchButton"));
    _button->setIconColor(MyTheme::current().hint);
    h->addWidget(_button);

    _box = new QWidget(this);
    _box->setObjectName(QStringLiteral("peerSearchBox"));
    _box->setFixedSize(140, 28);
    _box->setAttribute(Qt::WA_StyledBackground);
    // Captures the box pointer by value, because the theme connection below keeps a copy that runs
    // long after the constructor.
    auto boxStyle = [box = _box] {
        box->setStyleSheet(QStringLiteral("#peerSearchBox { background: %1; border-radius: 6px; }").arg(MyTheme::current().card.name()));
    };
    boxStyle();
    auto *bh = new QHBoxLayout(_box);
    bh->setContentsMargins(4, 0, 2, 0);
    bh->setSpacing(2);
    bh->addWidget(new IconBox(PeerIcon::search, _box));
    _field = new QLineEdit(_box);
    _field->setObjectName(QStringLiteral("peerSearchField"));
    _field->setFrame(false);
    _field->setStyleSheet(QStringLiteral("background: transparent; font-size: 14px;"));
    // Set before textChanged is connected, so filling in the current search does not write it
    // back.
    _field->setText(PeerLists::of(window).peerSearchText.value());
    _field->installEventFilter(this);
    bh->addWidget(_field, 1);
    auto *close = new HoverAction(
        PeerIcon::close, translate(window, QStringLiteral("Close")), [this] { closeField(); }, _box);
    close->setObjectName(QStringLiteral("peerSearchClose"));
    close->setFixedSize(24, 24);
    bh->addWidget(close);
    h->addWidget(_box);
    _box->hide();
    // The icons and the box are drawn in the theme's colours: a switch of the theme reaches
    // them at once, as it does the rest of the window.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this, boxStyle] {
        _button->setIconColor(MyTheme::current().hint);
        boxStyle();
        _box->update();
    });

    PeerLists *lists = &PeerLists::of(window);
    // The lambda holds a plain pointer, so the lists must outlive this widget.
    connect(_field, &QLineEdit::textChanged, this, [lists](const QString &text) { lists->peerSearchText.setValue(text); });
    connect(&lists->peerSearchText, &ObservableString::changed, this, [this](const QString &text) {
        // Ends the round trip: typing 12 stores 12, and the change signal then finds the field
        // equal. Calling setText anyway would also move the cursor to the end while the user edits
        // in the middle.
        if (_field->text() != text)
            _field->setText(text);
    });
}

void PeerSearchBar::open()
{
    _drawer = true;
    _button->hide();
    _box->show();
    _field->setPlaceholderText(QString());
    _field->setFocus();
}

void PeerSearchBar::closeField()
{
    _field->clear();
    // clear() emits textChanged only if the field held text; this line empties the search value in
    // the other case as well.
    PeerLists::of(_window).peerSearchText.setValue(QString());
    _drawer = false;
    _box->hide();
    _button->show();
}

bool PeerSearchBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The hint shows only while the field waits for the focus; each change selects all.
        _field->setPlaceholderText(event->type() == QEvent::FocusIn ? QString() : translate(_window, QStringLiteral("Search ID")));
        // Run from the event loop, after the focus change is finished: a mouse press that gave the
        // focus would otherwise set the cursor and drop the selection. With the field as context,
        // the call is dropped if the field is destroyed first.
        QTimer::singleShot(0, _field, [f = _field] { f->selectAll(); });
    }
    // The event is only observed; the field still gets it for its own focus handling.
    return QWidget::eventFilter(watched, event);
}
