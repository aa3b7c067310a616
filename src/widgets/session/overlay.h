#pragma once

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class WindowContext;
class QualityMonitorModel;
class QLabel;
class QGridLayout;

// Where a floating box was left, kept in a local interface option so that the box comes
// back there in later sessions. Writes go out 500 ms after the last of a run of changes.
class DraggableKeyPosition : public QObject {
    Q_OBJECT
public:
    static constexpr double kUnset = -999999;
    static constexpr int kStoreDelayMs = 500;

    DraggableKeyPosition(WindowContext &window, QString key, QObject *parent = nullptr);

    const QString &key() const { return _key; }
    QPointF offset() const { return _offset; }
    bool isInvalid() const { return _offset == QPointF(kUnset, kUnset); }
    bool isLoaded() const { return _loaded; }

    // Reads the stored position (unset when nothing usable is stored).
    void load();
    // Sets the offset and stores it once the changes have settled.
    void update(QPointF offset);
    // Keeps a box of w x h times scale inside a window of W x H (28 px stay free at the
    // bottom); stores a changed position.
    void tryAdjust(double windowWidth, double windowHeight, double w, double h, double scale);

    // "x,y" with each number in its shortest exact form and ".0" on whole numbers.
    static QString storedForm(QPointF offset);
    // The unset marker for anything but two numbers split by ",".
    static QPointF parse(const QString &text);

signals:
    void offsetChanged(QPointF offset);

private:
    void store();

    WindowContext &_window;
    QString _key;
    QPointF _offset{kUnset, kUnset};
    QTimer _debouncer;
    bool _loaded = false;
};

// The positions of the window's floating boxes, one set per window (made on first use).
class DraggablePositions : public QObject {
    Q_OBJECT
public:
    explicit DraggablePositions(WindowContext &window, QObject *parent = nullptr);
    static DraggablePositions &of(WindowContext &window);

    DraggableKeyPosition chatWindow;
    DraggableKeyPosition mobileActions;
    DraggableKeyPosition iosActions;
    // Loads chat, mobile actions and iOS in this order.
    void load();
};

// A box the user moves by dragging, inside its parent (the page's overlay layer).
class Draggable : public QWidget {
    Q_OBJECT
public:
    Draggable(DraggableKeyPosition *position, QSize size, QWidget *content, QWidget *parent = nullptr);

    // Moves by a drag delta, kept inside the parent (right and bottom edges first).
    void onPanUpdate(QPointF delta);
    QPointF position() const;
    DraggableKeyPosition *keyPosition() const { return _position; }
    std::function<void(QPointF)> onMoved;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void place();
    QPointer<DraggableKeyPosition> _position;
    QPointF _lastDragPos;
    bool _dragging = false;
};

// The bar of a phone peer's soft buttons: back, home, recent apps, and hide.
class DraggableMobileActions : public Draggable {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onBackPressed;
        std::function<void()> onHomePressed;
        std::function<void()> onRecentPressed;
        std::function<void()> onHidePressed;
    };
    DraggableMobileActions(DraggableKeyPosition *position, double scale, Callbacks callbacks, QWidget *parent = nullptr);
    static constexpr double kWidth = 200;
    static constexpr double kHeight = 45;
};

// The figures of the connection in a corner of the remote view; nothing while the session's
// quality-monitor toggle is off. The labels are shown as they are.
class QualityMonitor : public QWidget {
    Q_OBJECT
public:
    explicit QualityMonitor(QualityMonitorModel *model, QWidget *parent = nullptr);

    struct Row {
        QString label;
        QString value;
        bool green = false;
    };
    QList<Row> rows() const;
    static constexpr int kMaxWidth = 200;
    static constexpr int kFontPixels = 12;
    static constexpr int kMinFontPixels = 8;
    // The largest pixel size, from kFontPixels down to kMinFontPixels, at which every text fits
    // a column of that width.
    static int fittedPixelSize(const QStringList &texts, const QFont &base, int columnWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void fitFont();
    QPointer<QualityMonitorModel> _model;
    QGridLayout *_grid;
    QList<QPair<QLabel *, QLabel *>> _labels;
};
