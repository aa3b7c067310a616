#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "foundation/observable.h"
#include "foundation/overlay_key_state.h"
#include "base/task.h"

class QWidget;
class WindowContext;

// One dialog's layer on an overlay, as the window's services make it (the mask that covers the
// overlay and holds the dialog in its middle). Removing it gives the keyboard focus back to where
// it was.
class DialogLayer {
public:
    virtual ~DialogLayer() = default;
    // The layer as an object: the dialog is closed when it goes (with its overlay, say).
    virtual QObject *object() = 0;
    virtual void setDialog(QWidget *dialog) = 0;
    virtual bool hasDialog() const = 0;
    // The dialog's state changed: it is drawn anew.
    virtual void dialogChanged() = 0;
    // Takes the layer off its overlay (deleted later, so that a click handler inside it may
    // finish).
    virtual void remove() = 0;
};

// The modal dialogs of one session object (or of the window): each is shown as a layer of an
// overlay, kept under a text tag, and awaited as a task that completes when it closes.
// Nothing here runs a nested event loop.
class OverlayDialogManager : public QObject {
    Q_OBJECT
public:
    using Result = std::optional<QVariant>;
    // Closes the dialog with an optional result.
    using Close = std::function<void(Result)>;
    // Runs a change and redraws the dialog.
    using SetState = std::function<void(std::function<void()>)>;
    // Builds the dialog view (as a rule a CustomAlertDialog) on the given overlay.
    using Builder = std::function<QWidget *(SetState setState, Close close, QWidget *overlay)>;

    struct ShowOptions {
        std::optional<QString> tag;
        bool clickMaskDismiss = false;
        bool backDismiss = false;
    };

    static inline const char *kNoOverlayError = "[OverlayDialogManager] Failed to show dialog, _overlayState is null, call [setOverlayState] first";
    static inline const char *kNoLayerError = "[OverlayDialogManager] Failed to show dialog, the window's services make no dialog layer";

    explicit OverlayDialogManager(WindowContext &context, QObject *parent = nullptr);
    ~OverlayDialogManager() override;

    WindowContext &context() const { return _context; }

    // Later dialogs go to this overlay (none: back to the window's root overlay).
    void setOverlayState(OverlayKeyState *state);
    // The overlay the next dialog would be drawn on, or none.
    QWidget *overlay() const;

    // Shows a dialog; the task gives the result passed to close, or none when the dialog is
    // closed without one or dismissed. Fails when there is no overlay to draw on, or the
    // window's services make no dialog layer.
    Task<Result> show(Builder builder, ShowOptions options);
    Task<Result> show(Builder builder) { return show(std::move(builder), ShowOptions{}); }

    void dismissAll();
    void dismissByTag(const QString &tag);
    bool existing(const QString &tag) const;
    QStringList tags() const;

    // A tag no dialog of this manager has had yet.
    QString nextTag() { return QString::number(_tagCount++); }

    // The platform's back action: the topmost dialog's hook takes it (and closes its dialog
    // when it was shown with backDismiss). True when a hook took it.
    bool handleBackAction();

    // The floating mobile-actions bar of a remote session.
    ObservableBool &mobileActionsOverlayVisible() { return _mobileActionsOverlayVisible; }
    void setMobileActionsOverlayVisible(bool visible, bool store = true);
    void loadMobileActionsOverlayVisible();
    void hideMobileActionsOverlay(bool store = true);
    void setMobileActionsOverlayEntry(QWidget *entry);

private:
    struct Dialog;
    std::shared_ptr<Dialog> find(const QString &tag) const;
    void takeFromMap(const QString &tag, const std::shared_ptr<Dialog> &dialog);
    void removeBackHook(const QString &tag);

    WindowContext &_context;
    OverlayKeyState _freshState;
    QPointer<OverlayKeyState> _overlayKeyState;
    std::vector<std::pair<QString, std::shared_ptr<Dialog>>> _dialogs; // in insertion order
    int _tagCount = 0;
    std::vector<std::pair<QString, bool>> _backHooks; // tag, backDismiss; last is topmost
    QPointer<QWidget> _mobileActionsOverlayEntry;
    ObservableBool _mobileActionsOverlayVisible{true};
};
