#pragma once

#include "foundation/observable.h"
#include "models/shared/peer_info.h"
#include "base/task.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class WindowContext;
class OverlayDialogManager;

// The window-wide layout type last read from the native core ("ISO", "Not ISO" or empty).
ObservableString &kbLayoutType(WindowContext &window);

// Shows the chooser when it applies and the core holds no answer yet.
void showKBLayoutTypeChooserIfNeeded(WindowContext &window, const QString &peerPlatform, OverlayDialogManager &dialogManager);
void showKBLayoutTypeChooser(WindowContext &window, const QString &localPlatform, OverlayDialogManager &dialogManager);
// Stores a type and answers whether the core kept it.
Task<bool> chooseKBLayoutType(WindowContext *window, QString type);

// The two options side by side: a picture and a radio row each; the chosen one is marked.
class KBLayoutTypeChooser : public QWidget {
    Q_OBJECT
public:
    using Choose = std::function<Task<bool>(QString type)>;
    KBLayoutTypeChooser(ObservableString &chosen, Choose choose, QWidget *parent = nullptr);
    static QString assetOf(const QString &type);
    // Runs the choice; marks the option when the core kept it.
    Task<void> onChanged(QString type);

private:
    ObservableString &_chosen;
    Choose _choose;
};
