#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class ObservableString;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class WindowContext;

// The accent colour of the settings page.
inline constexpr unsigned kSettingsAccent = 0xFF0071FF;

// The building blocks of every settings tab.

// Lets every scroll area around content grow with it: a scroll area does not hear of a
// change of its content's size on its own (an error line that appears, a card that grows).
void followContentSize(QWidget *content);

// Gives a button the filled look of the raised buttons of the settings page.
void styleRaisedButton(QAbstractButton *button);

// A titled card, at most 540 wide, placed 15 from the left and below what precedes it.
QWidget *settingsCard(WindowContext &window, const QString &title, const QList<QWidget *> &children, QWidget *parent = nullptr);

// A check box bound to a boolean option of the global (isServer) or local store. The box
// shows what the store holds after a write, never just the click.
class OptionCheckBox : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool isServer = true;
        bool reverse = false;
        bool enabled = true;
        std::function<void(bool)> update;
        std::function<bool()> optGetter;
        std::function<Task<void>(QString key, bool value)> optSetter;
        std::optional<bool> fakeValue;
    };
    OptionCheckBox(WindowContext &window, const QString &label, const QString &key, Options options, QWidget *parent = nullptr);
    OptionCheckBox(WindowContext &window, const QString &label, const QString &key, QWidget *parent = nullptr)
        : OptionCheckBox(window, label, key, Options{}, parent)
    {
    }

    bool shownState() const;
    bool reactsToInput() const { return _active; }
    bool fixed() const { return _fixed; }
    QCheckBox *box() const { return _box; }
    QLabel *label() const { return _label; }
    // Why the last change could not be stored, under the box (hidden after a stored one).
    QLabel *errorLabel() const { return _error; }
    // A requested change of the shown state (none does nothing).
    Task<void> onChanged(std::optional<bool> shown);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool read() const;

    QPointer<WindowContext> _window;
    QString _key;
    Options _options;
    bool _fixed = false;
    bool _active = true;
    QCheckBox *_box;
    QLabel *_error = nullptr;
    QLabel *_label;
};

// A radio row: the mark, then the translated label (greyed without an action). Tapping the
// row or the mark reports the row's value; the caller stores it and rebuilds.
QWidget *settingsRadio(WindowContext &window, const QVariant &value, const QVariant &groupValue, const QString &label,
                       std::function<void(const QVariant &)> onChanged, bool translateLabel = true, QWidget *parent = nullptr);

// A raised button in a row, 15 from the left; disabled buttons never act.
QWidget *settingsButton(WindowContext &window, const QString &label, std::function<void()> action, const QString &tip = {}, bool enabled = true,
                        const QString &style = {}, QWidget *parent = nullptr);

// "label: " then the child, indented 48.
QWidget *subLabeledWidget(WindowContext &window, const QString &label, QWidget *child, bool enabled, QWidget *parent = nullptr);

// The indented "Set permanent password" button.
QWidget *subButton(WindowContext &window, bool enabled, QWidget *parent = nullptr);

// The import and export buttons of the server configuration being edited: import first.
QList<QWidget *> serverConfigImportExportWidgets(WindowContext &window, std::array<QLineEdit *, 4> controllers,
                                                 std::array<ObservableString *, 3> errorTexts, QWidget *parent = nullptr);

// The custom image quality control: a quality slider, an optional frame-rate slider and an
// optional "More" switch. Each value reaches its step one second after its last change.
class CustomImageQualityWidget : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void(double)> fpsChanged;
        std::function<void(double)> qualityChanged;
        bool withFps = true;
        bool withMore = true;
        double initialFps = 30;
        double initialQuality = 50;
    };
    CustomImageQualityWidget(WindowContext &window, Options options, QWidget *parent = nullptr);

    double quality() const { return _quality; }
    double fps() const { return _fps; }
    bool more() const { return _more; }
    QSlider *qualitySlider() const { return _qualitySlider; }
    QSlider *fpsSlider() const { return _fpsSlider; }
    QCheckBox *moreBox() const { return _moreBox; }
    void setQuality(double value);
    void setFps(double value);
    void setMore(std::optional<bool> on);

private:
    void refresh();

    Options _options;
    double _quality;
    double _fps;
    bool _more;
    double _qualityDelivery;
    double _fpsDelivery;
    QTimer *_qualityTimer;
    QTimer *_fpsTimer;
    QSlider *_qualitySlider = nullptr;
    QSlider *_fpsSlider = nullptr;
    QCheckBox *_moreBox = nullptr;
    QLabel *_qualityLabel = nullptr;
    QLabel *_fpsLabel = nullptr;
    std::shared_ptr<double> _qualityShared;
    std::shared_ptr<double> _fpsShared;
};

// The control bound to the user defaults "custom_image_quality" and "custom-fps".
QWidget *customImageQualitySetting(WindowContext &window, QWidget *parent = nullptr);

// The Display tab's on/off defaults: (label, option key), in order.
QList<QPair<QString, QString>> otherDefaultSettings();

// The text form of a real number that always has a decimal point (75 -> "75.0").
QString doubleText(double value);
