#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "foundation/overlay_dialog_manager.h"
#include "foundation/window_services.h"

// One dialog's layer on an overlay: covers the whole overlay with the theme's mask colour and
// holds the dialog in its middle, or where no column of another window kept above covers it
// (questionPlace). A click on the mask (never one inside the dialog) runs
// onMaskClick; no pointer input reaches the page below. Removing the layer gives the
// keyboard focus back to where it was.
class OverlayDialogEntry : public QWidget, public DialogLayer {
    Q_OBJECT
public:
    OverlayDialogEntry(QWidget *overlay, std::function<void()> onMaskClick);
    ~OverlayDialogEntry() override;

    QObject *object() override { return this; }
    QWidget *overlay() const override { return _overlay; }
    void setDialog(QObject *dialog) override;
    QWidget *dialog() const { return _dialog; }
    bool hasDialog() const override { return _dialog; }
    void dialogChanged() override;
    // Takes the layer off its overlay (deleted later, so that a click handler inside it may
    // finish).
    void remove() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void fitToOverlay();
    static void tellQuestions(QWidget *window);
    static void tellQuestionsNow(QWidget *window);

    QPointer<QWidget> _overlay;
    QPointer<QWidget> _window;
    QPointer<QWidget> _dialog;
    QPointer<QWidget> _previousFocus;
    std::function<void()> _onMaskClick;
};

// The window's services' maker of dialog layers: an OverlayDialogEntry on the overlay.
WindowServices::DialogLayerMaker overlayDialogLayers();
