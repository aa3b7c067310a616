/*
 * A button whose icon shows the current card layout and whose tap opens a menu of three layouts.
 * The observable peerCardUiType is the shared state: a row calls choose, which sets it and stores
 * it, and its change signal updates the icon, also when other code sets the value.
 */
#include "widgets/peers/peer_view_dropdown.h"

#include "foundation/option_helpers.h"
#include "foundation/translate.h"
#include "widgets/controls/chooser_radio_row.h"
#include "widgets/controls/plain_tooltip.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_lists.h"
#include "tessavon_impl.h"

#include <QLabel>
#include <QPointer>

PeerViewDropdown::PeerViewDropdown(WindowContext &window, QWidget *parent)
    : HoverAction(uiTypeIcon(PeerLists::of(window).peerCardUiType.value()), translate(window, QStringLiteral("Change view")), {}, parent),
      _window(window)
{
    setObjectName(QStringLiteral("peerViewDropdown"));
    PeerLists *lists = &PeerLists::of(window);
    connect(&lists->peerCardUiType, &ObservableInt::changed, this, [this](int type) { setIcon(uiTypeIcon(type)); });
    // The press comes before the tap, so the position is kept here for the menu opened by the tap
    // handler.
    onTapDown = [this](QPoint pos) { _anchor = pos; };
    setOnTap([this, lists] {
        // Asked at each tap, so a later change of the option counts at the next opening.
        const bool fixed = isOptionFixed(_window, QStringLiteral("peer-card-ui-type"));
        WindowContext *w = &_window;
        // The menu's callbacks may run after the button is destroyed, so the row tests this guard
        // before calling choose.
        QPointer<PeerViewDropdown> self(this);
        openChooser(this, _anchor, [self, lists, fixed, w](PopupMenuHost *host) {
            QList<PopupMenuEntry> items;
            items << PopupMenuEntry::item(chooserMenuHeader(translate(*w, QStringLiteral("Change view"))), {}, 20);
            for (int type = 0; type < 3; ++type) {
                // The row compares with the observable when asked, so the mark follows the current
                // value and not the one at opening.
                auto *row = new ChooserRadioRow(
                    uiTypeIcon(type), {}, [lists, type] { return lists->peerCardUiType.value() == type; },
                    [self, type, host] {
                        if (self)
                            self->choose(type);
                        if (host && host->canPop())
                            host->pop();
                    },
                    !fixed);
                row->setObjectName(QStringLiteral("layoutRow%1").arg(type));
                row->setToolTip(plainTooltip(translate(*w, peerUiTypeLabel(PeerUiType(type)))));
                items << PopupMenuEntry::item(row, {}, 36);
            }
            return items;
        });
    });
}

// The observable is set first, so the layout changes without waiting for the store. Without a
// binding the choice is not stored. Neither the range nor the fixed option is tested here; the
// menu passes just 0 to 2 and disables its rows when the option is fixed.
void PeerViewDropdown::choose(int uiType)
{
    PeerLists::of(_window).peerCardUiType.setValue(uiType);
    if (_window.coreBridge().hasBinding())
        runDetached(_window.coreBridge().binding().setLocalUiOption(QStringLiteral("peer-card-ui-type"), QString::number(uiType)),
                    QStringLiteral("store peer-card-ui-type"));
}
