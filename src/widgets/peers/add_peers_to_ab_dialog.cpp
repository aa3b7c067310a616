/*
 * Sends peers to an address book through PeerAccountHooks, with or without asking which one.
 * addPeersToAbDialog() works out the books on offer and either calls addTo() itself or builds a
 * dialog whose OK button does. addTo() makes the request and shows the result as a toast, and its
 * bool tells the dialog whether to close.
 */
#include "widgets/peers/add_peers_to_ab_dialog.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/peer_dialog_title.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "models/peers/peer_lists.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

QList<QJsonObject> peersForAddressBook(const PeerList &peers)
{
    QList<QJsonObject> maps;
    for (const PeerPtr &p : peers) {
        QJsonObject o = p->toJson();
        // Only the copy in o loses the two values; the peer keeps them.
        o.remove(QStringLiteral("password"));
        o.remove(QStringLiteral("hash"));
        maps << o;
    }
    return maps;
}

namespace {

Task<bool> addTo(QPointer<WindowContext> w, QPointer<PeerAccountHooks> hooks, QList<QJsonObject> maps, QString book)
{
    if (!hooks || !w)
        co_return false;
    // No value means success; otherwise it is the error text to show.
    const std::optional<QString> error = co_await whileAlive(w, hooks->addPeersTo(maps, book));
    if (!error) {
        showToast(*w, translate(*w, QStringLiteral("Successful")));
        co_return true;
    }
    showToast(*w, *error);
    co_return false;
}

} // namespace

Task<void> addPeersToAbDialog(WindowContext &window, PeerList peers)
{
    PeerAccountHooks *hooks = PeerLists::of(window).accountHooks();
    if (!hooks)
        co_return;
    QPointer<WindowContext> guard(&window);
    QPointer<PeerAccountHooks> hp(hooks);
    const QList<QJsonObject> maps = peersForAddressBook(peers);
    if (hooks->bookCount() == 1 && hooks->currentAbIsPersonal()) {
        Task<bool> adding = addTo(guard, hp, maps, hooks->currentAbName());
        co_await std::move(adding);
        co_return;
    }
    QStringList choices = hooks->addressBooksCanWrite();
    // Tab 3 is the number AddressBook passes to its PeersView; there the current book is not
    // offered as a target.
    if (PeerLists::of(window).tabModel().currentTab == 3)
        choices.removeAll(hooks->currentAbName());
    if (choices.isEmpty()) {
        debugPrint(QStringLiteral("no address book to add peers to, should not happen"));
        co_return;
    }
    // The current book may be missing from the choices, for instance after the removal above; then
    // the first one is preselected.
    const QString initial = choices.contains(hooks->currentAbName()) ? hooks->currentAbName() : choices.first();
    WindowContext *w = &window;
    OverlayDialogManager::Builder builder = [w, hp, guard, maps, choices, initial](OverlayDialogManager::SetState, OverlayDialogManager::Close close,
                                                                                   QWidget *) -> QWidget * {
        auto *content = new QWidget;
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        auto *combo = new QComboBox(content);
        combo->setObjectName(QStringLiteral("abChoice"));
        combo->setEditable(true);
        // Typed text never becomes an entry; ok compares it with the chosen label instead.
        combo->setInsertPolicy(QComboBox::NoInsert);
        // The label is translated, while the item data keeps the name that is passed to
        // addPeersTo().
        for (const QString &name : choices)
            combo->addItem(hp ? hp->translatedName(name) : name, name);
        combo->setCurrentIndex(int(choices.indexOf(initial)));
        v->addWidget(combo);
        auto *progress = new QProgressBar(content);
        // An empty range turns the bar into a busy indicator.
        progress->setRange(0, 0);
        progress->setMaximumHeight(4);
        progress->setTextVisible(false);
        progress->hide();
        v->addWidget(progress);
        // Shared by the two handlers below, which outlive this builder call.
        auto chosen = std::make_shared<QString>(initial);
        QObject::connect(combo, &QComboBox::activated, combo, [combo, chosen](int index) { *chosen = combo->itemData(index).toString(); });
        auto cancel = [close] { close(std::nullopt); };
        auto ok = [w, hp, guard, maps, combo, chosen, progress, close] {
            const QString label = hp ? hp->translatedName(*chosen) : *chosen;
            const QString typed = combo->currentText();
            // Typing does not update chosen, so text that differs from its label is refused and
            // the dialog stays open: with Team chosen, Tea is rejected.
            if (typed != label) {
                showToast(*w, QStringLiteral("illegal address book name: ") + typed);
                return;
            }
            progress->show();
            // The coroutine takes parameters and captures nothing: captures would live in this
            // lambda object, which is destroyed when ok returns, while parameters are kept in the
            // coroutine frame.
            auto run = [](QPointer<WindowContext> g, QPointer<PeerAccountHooks> h, QList<QJsonObject> m, QString book, QPointer<QProgressBar> bar,
                          OverlayDialogManager::Close c) -> Task<void> {
                Task<bool> adding = addTo(g, h, m, book);
                const bool done = co_await std::move(adding);
                // A failure leaves the dialog open for another choice. The bar is checked because
                // the dialog may have been closed during the request.
                if (done)
                    c(std::nullopt);
                else if (bar)
                    bar->hide();
            };
            runDetached(run(guard, hp, maps, *chosen, QPointer<QProgressBar>(progress), close), QStringLiteral("add to address book"));
        };
        CustomAlertDialog::Options o;
        o.title = peerDialogTitle(PeerDialogIcon::addressBook, QColor(0xFF0071FF), translate(*w, QStringLiteral("Add to address book")));
        const auto [cancelButton, okButton] = cancelOkButtons(*w, cancel, ok);
        o.actions = {cancelButton, okButton};
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("addPeersToAbDialog"));
        return dialog;
    };
    runDetached(window.dialogManager().show(builder), QStringLiteral("add to address book dialog"));
}
