/*
 * Opens a popup of radio rows with the peer sort orders and applies the one picked. Each pick goes
 * through choose, which sets the window's shared sort value and, if the core has a binding, stores
 * it as a local option.
 */
#include "widgets/peers/peer_sort_dropdown.h"

#include "foundation/option_helpers.h"
#include "foundation/translate.h"
#include "widgets/controls/chooser_radio_row.h"
#include "widgets/peers/peer_card_list_view.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_lists.h"
#include "tessavon_impl.h"

#include <QLabel>
#include <QPointer>

PeerSortDropdown::PeerSortDropdown(WindowContext &window, QWidget *parent)
    : HoverAction(PeerIcon::sort, translate(window, QStringLiteral("Sort by")), {}, parent), _window(window)
{
    setObjectName(QStringLiteral("peerSortDropdown"));
    PeerLists *lists = &PeerLists::of(window);
    // A value outside the known list would leave no row checked, so it is replaced, and stored, as
    // remoteId.
    if (!PeerSortType::values.contains(lists->peerSort().value()))
        choose(PeerSortType::remoteId);
    // The tap callback gets no position, so the press position is kept here to place the popup.
    onTapDown = [this](QPoint pos) { _anchor = pos; };
    setOnTap([this, lists] {
        WindowContext *w = &_window;
        // The callbacks may run after this control is gone, so choose is guarded; lists and w are
        // plain pointers and must outlive the popup.
        QPointer<PeerSortDropdown> self(this);
        openChooser(this, _anchor, [self, lists, w](PopupMenuHost *) {
            QList<PopupMenuEntry> items;
            items << PopupMenuEntry::item(chooserMenuHeader(translate(*w, QStringLiteral("Sort by"))), {}, 20);
            for (const QString &key : PeerSortType::values) {
                auto *row = new ChooserRadioRow(
                    std::nullopt, translate(*w, key), [lists, key] { return lists->peerSort().value() == key; },
                    [self, key] {
                        if (self)
                            self->choose(key);
                    },
                    true);
                row->setObjectName(QStringLiteral("sortRow"));
                items << PopupMenuEntry::item(row, {}, 36);
            }
            return items;
        });
    });
}

void PeerSortDropdown::choose(const QString &key)
{
    PeerLists::of(_window).peerSort().setValue(key);
    // Without a binding the choice still applies to this window but is not stored.
    if (_window.coreBridge().hasBinding())
        runDetached(_window.coreBridge().binding().setLocalUiOption(QStringLiteral("peer-sorting"), key), QStringLiteral("store peer-sorting"));
}
