/*
 * Lets the user pick a colour from a fixed palette or an HSV wheel, with all controls working on
 * one shared QColor. The swatch grid, the wheel and the brightness slider each write the new
 * colour into it and then call a shared changed function, which brings the preview, the slider and
 * both pickers back in line. OK copies the colour out, closes the dialog and passes the copy to
 * the caller. The changed function is created empty and filled in once the widgets it updates
 * exist, so nothing may call it before that.
 */
#include "widgets/peers/tag_color_picker.h"

#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <optional>

const QList<QColor> &primaryPalette()
{
    // One list built on the first call, so the returned reference stays valid afterwards. The
    // first entry also serves as the starting colour when the caller has no valid one.
    static const QList<QColor> colors{
        QColor(0xF44336), QColor(0xE91E63), QColor(0x9C27B0), QColor(0x673AB7), QColor(0x3F51B5), QColor(0x2196F3),
        QColor(0x03A9F4), QColor(0x00BCD4), QColor(0x009688), QColor(0x4CAF50), QColor(0x8BC34A), QColor(0xCDDC39),
        QColor(0xFFEB3B), QColor(0xFFC107), QColor(0xFF9800), QColor(0xFF5722), QColor(0x795548), QColor(0x607D8B),
    };
    return colors;
}

namespace {

constexpr int kSwatch = 32;
constexpr int kGap = 8;
constexpr int kColumns = 6;
constexpr int kWheel = 180;

// The palette: round swatches in rows; the picked one carries a ring.
class SwatchGrid : public QWidget {
public:
    SwatchGrid(std::shared_ptr<QColor> picked, std::function<void()> changed, QWidget *parent)
        : QWidget(parent), _picked(std::move(picked)), _changed(std::move(changed))
    {
        setObjectName(QStringLiteral("primaryColors"));
        // Rounds up so that a partly filled last row still gets its height: 18 colours in 6
        // columns give (18 + 5) / 6 = 3 rows, and a widget of 240 by 120 pixels.
        const int rows = int((primaryPalette().size() + kColumns - 1) / kColumns);
        setFixedSize(kColumns * (kSwatch + kGap), rows * (kSwatch + kGap));
        setCursor(Qt::PointingHandCursor);
    }
    // The cell of swatch i, used for both painting and hit testing so the two agree. Half the gap
    // lies on each side: i = 7 is column 1, row 1, so its square starts at 40 + 4 = 44 in both
    // directions.
    QRect swatchRect(int i) const
    {
        return QRect((i % kColumns) * (kSwatch + kGap) + kGap / 2, (i / kColumns) * (kSwatch + kGap) + kGap / 2, kSwatch, kSwatch);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QList<QColor> &colors = primaryPalette();
        for (int i = 0; i < colors.size(); ++i) {
            const QRect r = swatchRect(i);
            p.setPen(Qt::NoPen);
            p.setBrush(colors.at(i));
            p.drawEllipse(r);
            // Compares 8-bit RGB values, because QColor's own comparison also looks at the colour
            // model, and a colour from the wheel is stored as HSV.
            if (colors.at(i).rgb() == _picked->rgb()) {
                p.setPen(QPen(MyTheme::current().text, 2));
                p.setBrush(Qt::NoBrush);
                // The ring lies 3 pixels outside the swatch and its 2-pixel pen reaches 1 further,
                // which just fills the 4 pixels of half gap around it.
                p.drawEllipse(QRectF(r).adjusted(-3, -3, 3, 3));
            }
        }
    }
    // Picks by the swatch's square, so the corners outside the drawn circle count as well; a
    // release in the gaps changes nothing.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QList<QColor> &colors = primaryPalette();
        for (int i = 0; i < colors.size(); ++i)
            if (swatchRect(i).contains(event->position().toPoint())) {
                *_picked = colors.at(i);
                _changed();
                return;
            }
    }

private:
    std::shared_ptr<QColor> _picked;
    std::function<void()> _changed;
};

// The colour wheel: hue by angle, saturation by distance from the centre, at the
// brightness of the slider below it.
class HsvWheel : public QWidget {
public:
    HsvWheel(std::shared_ptr<QColor> picked, std::function<void()> changed, QWidget *parent)
        : QWidget(parent), _picked(std::move(picked)), _changed(std::move(changed))
    {
        setObjectName(QStringLiteral("hsvWheel"));
        setFixedSize(kWheel, kWheel);
        setCursor(Qt::CrossCursor);
    }
    // The picked colour at the wheel point (widget coordinates); none outside the wheel.
    std::optional<QColor> colorAt(QPointF pos) const
    {
        const QPointF d = pos - QPointF(kWheel / 2.0, kWheel / 2.0);
        const double radius = std::hypot(d.x(), d.y());
        if (radius > kWheel / 2.0)
            return std::nullopt;
        // Widget y grows downwards, so it is negated to make hues run anticlockwise from red at
        // the right edge. The top point (90, 0) gives 90 degrees, or hue 0.25; the bottom point
        // gives -90, which becomes 270, or 0.75.
        double hue = std::atan2(-d.y(), d.x()) * 180.0 / M_PI;
        if (hue < 0)
            hue += 360;
        return QColor::fromHsvF(float(hue / 360.0), float(std::min(1.0, radius / (kWheel / 2.0))), float(value()));
    }
    void refresh() { update(); }

protected:
    double value() const { return std::max(0.0, double(_picked->valueF())); }
    void paintEvent(QPaintEvent *) override
    {
        // The wheel's picture depends only on the brightness: drawn again when it changes.
        const int v = qRound(value() * 255);
        // The cached value starts at -1, which no brightness from 0 to 255 equals. Pixels are
        // sampled at their centres, hence the half-pixel offset, and those outside the circle stay
        // transparent.
        if (_image.isNull() || v != _imageValue) {
            _image = QImage(kWheel, kWheel, QImage::Format_ARGB32_Premultiplied);
            _image.fill(Qt::transparent);
            for (int y = 0; y < kWheel; ++y)
                for (int x = 0; x < kWheel; ++x)
                    if (const auto c = colorAt(QPointF(x + 0.5, y + 0.5)))
                        _image.setPixelColor(x, y, *c);
            _imageValue = v;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawImage(0, 0, _image);
        // The picked point.
        const double hue = std::max(0.0, double(_picked->hsvHueF())) * 2 * M_PI;
        // The reverse of colorAt: saturation becomes the distance and hue the angle. A grey has no
        // hue and reports -1, which is raised to 0; its saturation is 0, so the mark sits in the
        // centre whatever the angle.
        const double radius = _picked->hsvSaturationF() * kWheel / 2.0;
        const QPointF at(kWheel / 2.0 + radius * std::cos(hue), kWheel / 2.0 - radius * std::sin(hue));
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(at, 5, 5);
        // A black ring around the white one keeps the mark visible on light and dark parts of the
        // wheel.
        p.setPen(QPen(Qt::black, 1));
        p.drawEllipse(at, 6.5, 6.5);
    }
    void mousePressEvent(QMouseEvent *event) override { pick(event->position()); }
    // Mouse tracking is not switched on, so moves arrive only while a button is held, which makes
    // this the drag.
    void mouseMoveEvent(QMouseEvent *event) override { pick(event->position()); }

private:
    // A position outside the wheel is ignored, so a drag past the edge keeps the last colour
    // picked inside.
    void pick(QPointF pos)
    {
        if (const auto c = colorAt(pos)) {
            *_picked = *c;
            _changed();
        }
    }
    std::shared_ptr<QColor> _picked;
    std::function<void()> _changed;
    mutable QImage _image;
    mutable int _imageValue = -1;
};

} // namespace

void showTagColorPicker(WindowContext &window, QColor current, std::function<void(QColor)> onPicked)
{
    WindowContext *w = &window;
    // Shared by the builder, the widgets and the OK handler, so the colour lives as long as any of
    // them holds it.
    auto picked = std::make_shared<QColor>(current.isValid() ? current : primaryPalette().first());
    OverlayDialogManager::Builder builder = [w, picked, onPicked](OverlayDialogManager::SetState, OverlayDialogManager::Close close,
                                                                  QWidget *) -> QWidget * {
        auto *content = new QWidget;
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(10);

        auto *tabs = new QHBoxLayout;
        auto *group = new QButtonGroup(content);
        auto tabButton = [content, group, tabs](const QString &text, const char *name, int id) {
            auto *b = new QPushButton(text, content);
            b->setObjectName(QLatin1String(name));
            b->setCheckable(true);
            b->setFlat(true);
            group->addButton(b, id);
            tabs->addWidget(b);
            return b;
        };
        tabButton(translate(*w, QStringLiteral("Primary Color")), "primaryColorTab", 0)->setChecked(true);
        tabButton(translate(*w, QStringLiteral("HSV Color")), "hsvColorTab", 1);
        v->addLayout(tabs);

        auto *pages = new QStackedWidget(content);
        auto *preview = new QLabel(content);
        preview->setObjectName(QStringLiteral("pickedColor"));
        preview->setFixedHeight(24);
        preview->setAlignment(Qt::AlignCenter);
        auto *brightness = new QSlider(Qt::Horizontal);
        brightness->setObjectName(QStringLiteral("hsvValue"));
        brightness->setRange(0, 255);
        std::shared_ptr<std::function<void()>> changed = std::make_shared<std::function<void()>>();
        auto *grid = new SwatchGrid(
            picked, [changed] { (*changed)(); }, pages);
        auto *wheelPage = new QWidget(pages);
        auto *wv = new QVBoxLayout(wheelPage);
        wv->setContentsMargins(0, 0, 0, 0);
        auto *wheel = new HsvWheel(
            picked, [changed] { (*changed)(); }, wheelPage);
        wv->addWidget(wheel, 0, Qt::AlignHCenter);
        brightness->setParent(wheelPage);
        wv->addWidget(brightness);
        pages->addWidget(grid);
        pages->addWidget(wheelPage);
        v->addWidget(pages, 0, Qt::AlignHCenter);
        v->addWidget(preview);
        // The button ids 0 and 1 double as page indexes, so they must match the order in which the
        // grid and the wheel page are added.
        QObject::connect(group, &QButtonGroup::idClicked, pages, &QStackedWidget::setCurrentIndex);
        QObject::connect(brightness, &QSlider::valueChanged, brightness, [picked, changed](int value) {
            // Nothing to do when the slider merely matches the colour. Otherwise hue and
            // saturation are kept and only the value is replaced; the result is stored as HSV, so
            // sliding down to 0 and back up does not lose the hue.
            if (picked->value() == value)
                return;
            *picked = QColor::fromHsv(std::max(0, picked->hsvHue()), picked->hsvSaturation(), value);
            (*changed)();
        });
        *changed = [picked, preview, grid, wheel, brightness] {
            // Brings every control in line with the picked colour. It also runs once while the
            // dialog is built, to fill in the preview and the slider.
            const QColor c = *picked;
            preview->setText(c.name().toUpper());
            // Black text goes on light colours: #FFEB3B has a lightness of about 0.62 and gets
            // black, #F44336 about 0.58 and gets white.
            preview->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 4px;")
                                       .arg(c.name(), c.lightnessF() > 0.6 ? QStringLiteral("black") : QStringLiteral("white")));
            if (brightness->value() != c.value()) {
                // The slider is following the colour here, so its signal is held back and the move
                // is not taken for user input.
                const QSignalBlocker block(brightness);
                brightness->setValue(c.value());
            }
            grid->update();
            wheel->refresh();
        };
        (*changed)();

        auto cancel = [close] { close(std::nullopt); };
        auto ok = [close, picked, onPicked] {
            // Copied before closing, so the callback receives a plain value that does not depend
            // on the dialog.
            const QColor c = *picked;
            close(std::nullopt);
            if (onPicked)
                onPicked(c);
        };
        CustomAlertDialog::Options o;
        auto *title = new QLabel(translate(*w, QStringLiteral("Change Color")));
        title->setTextFormat(Qt::PlainText);
        o.title = title;
        const auto [cancelButton, okButton] = cancelOkButtons(*w, cancel, ok);
        o.actions = {cancelButton, okButton};
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("tagColorPicker"));
        return dialog;
    };
    runDetached(window.dialogManager().show(builder), QStringLiteral("tag colour picker"));
}
