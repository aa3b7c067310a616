#pragma once

#include <QPixmap>

#include <QIcon>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "foundation/remote_block.h"

class ObservableBool;
class ObservableInt;
class ObservableString;
class QLineEdit;
class QWidget;
class WindowContext;

// The strip that shows an error text (translated) with a close icon; shown only while not
// loading and the text is not empty.
QWidget *buildErrorBanner(WindowContext &context, std::function<void()> close, ObservableString *error, ObservableBool *loading,
                          QWidget *parent = nullptr);

// The account views' network error: the tip, "Retry" and the last error text in red.
// The heading asks the user to check the network only while `networkFault` (when given) says the
// error is the network's; an error of the server's answer is headed as such.
QWidget *netWorkErrorWidget(WindowContext &context, ObservableString *lastNetworkError, std::function<void()> retry, QWidget *parent = nullptr,
                            ObservableBool *networkFault = nullptr);

// Keeps the user's own input away from the child while a remote controller's click was seen
// (checked when the pointer enters; leaving lifts the block), with an optional dark mask.
QWidget *buildRemoteBlock(WindowContext &context, ObservableBool *block, QWidget *child, bool mask, BlockPredicate use = {}, QWidget *parent = nullptr);
// While block is on, the child gets no pointer input (absorbed) and no keyboard focus.
QWidget *preventMouseKeyBuilder(ObservableBool *block, QWidget *child, QWidget *parent = nullptr);

// A red circle with the count in white; hidden while the count is below 1 (none counts as 0).
// The count as a badge shows it: up to 99, then "99+" (the tooltip keeps the whole count).
QString unreadBadgeText(int count);
QWidget *unreadMessageCountBuilder(ObservableInt *count, int size = 16, int fontSize = 10, QWidget *parent = nullptr);
// An icon (a chat icon when none) with the unread count at its top right corner.
QWidget *unreadTopRightBuilder(ObservableInt *count, std::optional<QIcon> icon = std::nullopt, QWidget *parent = nullptr);

// A compact radio row: the title, then the radio control; selecting it reports the value.
QWidget *getRadio(QWidget *title, const QVariant &value, const QVariant &groupValue, std::function<void(const QVariant &)> onChanged,
                  std::optional<bool> dense = std::nullopt, QWidget *parent = nullptr);

// Replaces the text; a non-empty selection before becomes a selection of the whole new text.
void updateTextAndPreserveSelection(QLineEdit *controller, const QString &text);

// The warning shown while the core reports a preset password (unless the build removes it).
QWidget *buildPresetPasswordWarning(WindowContext &context, QWidget *parent = nullptr);

// The logo of the home page, fitted into 300 x 60; nothing when it cannot be loaded.
QWidget *loadLogo(QWidget *parent = nullptr);
// The logo at a width in device-independent pixels for a device pixel ratio; empty when the
// picture is missing.
QPixmap logoPixmap(int width, qreal devicePixelRatio);
// "Powered by" in small type; a click opens the maker's web site.
QWidget *loadPowered(WindowContext &context, QWidget *parent = nullptr);

// Copies the fingerprint and says so in a toast (or says there is none).
void onCopyFingerprint(WindowContext &context, const QString &fingerprint);
