// The Display tab: the defaults of new remote sessions and the privacy-mode implementation.
#include "pages/settings_tabs.h"

#include "foundation/option_helpers.h"
#include "foundation/translate.h"
#include "widgets/dialogs/setting_widgets.h"
#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// Builds the cards that show and change the defaults a new session starts with. Each radio or
// check box shows a value read from the core's binding while the tab is built. A click starts a
// detached task that writes the new value and then asks the tab to rebuild, so the picture changes
// by reading again and not by the click itself. The tasks hold the window and the tab through
// QPointer, because either can go while a write is awaited.
struct Choice {
    QString label;
    QString value;
};

// The value stored when an on/off default is switched off.
QString offValue(WindowContext &window, const QString &key)
{
    // This key is switched off with an explicit "N" in every client. The others store "N" only in
    // a custom client and an empty value elsewhere.
    if (key == QLatin1String("enable-file-copy-paste"))
        return QStringLiteral("N");
    return isCustomClient(window) ? QStringLiteral("N") : QString();
}

// One on/off default, shown as a check box with its label. A click on the box and a click on the
// rest of the row both end in toggle(), so the two act alike.
class OtherRow : public QWidget {
public:
    OtherRow(WindowContext &window, const QString &label, const QString &key, std::function<void()> rebuild, QWidget *parent = nullptr)
        : QWidget(parent), _window(&window), _key(key), _rebuild(std::move(rebuild))
    {
        setObjectName(QStringLiteral("displayDefault:") + key);
        // Only an exact "Y" counts as on; "N" and an unset option both show an empty box.
        _on = window.coreBridge().binding().mainGetUserDefaultOption(key) == QLatin1String("Y");
        _fixed = isOptionFixed(window, key);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        _box = new QCheckBox(this);
        _box->setChecked(_on);
        _box->setEnabled(!_fixed);
        row->addWidget(_box);
        auto *text = new QLabel(translate(window, label), this);
        text->setTextFormat(Qt::PlainText);
        row->addWidget(text, 1);
        // By the time clicked arrives the box has already flipped itself, so it is put back to _on
        // first. The tick moves only when the rebuild has read the stored value. setChecked does
        // not emit clicked, so this does not call itself again.
        connect(_box, &QCheckBox::clicked, this, [this] {
            _box->setChecked(_on);
            toggle();
        });
    }

protected:
    // Accepting the press makes this row the receiver of the release that follows; an ignored
    // press would go on to the parent.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A release outside the row gives the click up, as with a normal button.
        if (!_fixed && rect().contains(e->position().toPoint()))
            toggle();
    }

private:
    void toggle()
    {
        if (_fixed || !_window)
            return;
        // The new value is the opposite of the one read at construction. For
        // "enable-file-copy-paste", a row that is on writes "N" and a row that is off writes "Y".
        const QString value = _on ? offValue(*_window, _key) : QStringLiteral("Y");
        // The lambda captures nothing and takes all it needs as parameters. Parameters are copied
        // into the coroutine's frame, while captures would go with the temporary lambda at the
        // first suspension. The copied callback also lets the task finish after this row is gone.
        runDetached([](QPointer<WindowContext> w, QString key, QString v, std::function<void()> done) -> Task<void> {
            if (!w)
                co_return;
            co_await w->coreBridge().binding().mainSetUserDefaultOption(key, v);
            if (done)
                done();
        }(_window, _key, value, _rebuild));
    }

    QPointer<WindowContext> _window;
    QString _key;
    std::function<void()> _rebuild;
    // Read once in the constructor and not changed by toggle(), so a second click before the
    // rebuild sends the same value again.
    bool _on = false;
    bool _fixed = false;
    QCheckBox *_box;
};

class DisplayTab : public SettingsTab {
public:
    DisplayTab(WindowContext &window, QWidget *parent) : SettingsTab(window, QStringLiteral("settingsDisplayTab"), parent) {}

protected:
    void build(QVBoxLayout *column) override
    {
        column->addWidget(radioCard(
            QStringLiteral("Default View Style"), QStringLiteral("view_style"),
            {{QStringLiteral("Scale original"), QStringLiteral("original")}, {QStringLiteral("Scale adaptive"), QStringLiteral("adaptive")}}));
        column->addWidget(
            radioCard(QStringLiteral("Default Scroll Style"), QStringLiteral("scroll_style"),
                      {{QStringLiteral("ScrollAuto"), QStringLiteral("scrollauto")}, {QStringLiteral("Scrollbar"), QStringLiteral("scrollbar")}}));
        column->addWidget(radioCard(QStringLiteral("Default Image Quality"), QStringLiteral("image_quality"),
                                    {{QStringLiteral("Good image quality"), QStringLiteral("best")},
                                     {QStringLiteral("Balanced"), QStringLiteral("balanced")},
                                     {QStringLiteral("Optimize reaction time"), QStringLiteral("low")},
                                     {QStringLiteral("Custom"), QStringLiteral("custom")}},
                                    true));
        // These four are offered whatever the core answers; the hardware codecs below only add to
        // them.
        QList<Choice> codecs{{QStringLiteral("Auto"), QStringLiteral("auto")},
                             {QStringLiteral("VP8"), QStringLiteral("vp8")},
                             {QStringLiteral("VP9"), QStringLiteral("vp9")},
                             {QStringLiteral("AV1"), QStringLiteral("av1")}};
        const QString hw = _window.coreBridge().binding().mainSupportedHwdecodings();
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(hw.toUtf8(), &err);
        // An answer that can't be parsed, or isn't an object, is logged and leaves the four basic
        // codecs. The card is still built.
        if (err.error != QJsonParseError::NoError || !doc.isObject()) {
            debugPrint(QStringLiteral("failed to parse supported hwdecodings, err=") +
                       (err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("not an object")));
        } else {
            const QJsonObject o = doc.object();
            // A missing key reads as false. With {"h264": true} the list grows to five entries,
            // ending in H264.
            if (o.value(QLatin1String("h264")).toBool())
                codecs << Choice{QStringLiteral("H264"), QStringLiteral("h264")};
            if (o.value(QLatin1String("h265")).toBool())
                codecs << Choice{QStringLiteral("H265"), QStringLiteral("h265")};
        }
        column->addWidget(radioCard(QStringLiteral("Default Codec"), QStringLiteral("codec-preference"), codecs));
        // Null means that there is no choice to offer, and the card is left out.
        if (QWidget *privacy = privacyModeImpl())
            column->addWidget(privacy);
        QList<QWidget *> rows;
        QPointer<DisplayTab> self(this);
        // The row's write can end after the tab has gone, so the callback checks its own guard
        // instead of holding a plain pointer.
        for (const auto &[label, key] : otherDefaultSettings())
            rows << new OtherRow(_window, label, key, [self] {
                if (self)
                    self->scheduleRebuild();
            });
        column->addWidget(settingsCard(_window, QStringLiteral("Other Default Options"), rows));
    }

private:
    // What is ticked for an option the user has not set. A key missing from this table gives an
    // empty string, so a new radioCard key needs an entry here to show a tick before the first
    // choice.
    static QString sessionDefault(const QString &key)
    {
        static const QHash<QString, QString> defaults{{QStringLiteral("view_style"), QStringLiteral("adaptive")},
                                                      {QStringLiteral("scroll_style"), QStringLiteral("scrollauto")},
                                                      {QStringLiteral("image_quality"), QStringLiteral("balanced")},
                                                      {QStringLiteral("codec-preference"), QStringLiteral("auto")}};
        return defaults.value(key);
    }

    QWidget *radioCard(const QString &title, const QString &key, const QList<Choice> &choices, bool customQuality = false)
    {
        QString stored = _window.coreBridge().binding().mainGetUserDefaultOption(key);
        // Nothing chosen yet: the choice a new session takes is the one ticked.
        if (stored.isEmpty())
            stored = sessionDefault(key);
        const bool fixed = isOptionFixed(_window, key);
        QPointer<WindowContext> window = _windowGuard;
        QPointer<DisplayTab> self(this);
        // Stays empty for a fixed option, so the rows of such a card have no way to write.
        std::function<void(const QVariant &)> onChanged;
        if (!fixed)
            onChanged = [window, self, key](const QVariant &v) {
                runDetached([](QPointer<WindowContext> w, QPointer<DisplayTab> tab, QString k, QString value) -> Task<void> {
                    if (!w)
                        co_return;
                    co_await w->coreBridge().binding().mainSetUserDefaultOption(k, value);
                    if (tab)
                        tab->scheduleRebuild();
                }(window, self, key, v.toString()));
            };
        QList<QWidget *> rows;
        for (const Choice &c : choices)
            rows << settingsRadio(_window, c.value, stored, c.label, onChanged);
        // This follows the stored value, not the click: picking Custom writes "custom", and the
        // rebuild after it adds the extra row.
        if (customQuality && stored == QLatin1String("custom"))
            rows << customImageQualitySetting(_window);
        auto *card = settingsCard(_window, title, rows);
        card->setProperty("optionKey", key);
        return card;
    }

    // Returns a card for picking the privacy mode implementation, or null when the core's list
    // can't be read or holds fewer than two entries, as one entry leaves nothing to pick.
    QWidget *privacyModeImpl()
    {
        TessavonImpl &impl = _window.coreBridge().binding();
        const QString text = impl.mainSupportedPrivacyModeImpls();
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isArray()) {
            debugPrint(QStringLiteral("failed to parse supported privacy mode impls, err=") +
                       (err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("not a list")));
            return nullptr;
        }
        const QJsonArray list = doc.array();
        if (list.size() < 2)
            return nullptr;
        // With nothing stored, the core's own default is the one ticked. It is only shown, not
        // written.
        QString current = impl.mainGetOptionSync(QStringLiteral("privacy-mode-impl-key"));
        if (current.isEmpty())
            current = impl.mainDefaultPrivacyModeImpl();
        QPointer<WindowContext> window = _windowGuard;
        QPointer<DisplayTab> self(this);
        auto onChanged = [window, self](const QVariant &v) {
            runDetached([](QPointer<WindowContext> w, QPointer<DisplayTab> tab, QString value) -> Task<void> {
                if (!w)
                    co_return;
                co_await w->coreBridge().binding().mainSetOption(QStringLiteral("privacy-mode-impl-key"), value);
                if (tab)
                    tab->scheduleRebuild();
            }(window, self, v.toString()));
        };
        QList<QWidget *> rows;
        // Each entry is a pair: the value to store, then the label to show. An entry that is too
        // short gives empty strings here and does not stop the loop.
        for (const QJsonValue &v : list) {
            const QJsonArray pair = v.toArray();
            rows << settingsRadio(_window, pair.at(0).toString(), current, pair.at(1).toString(), onChanged);
        }
        return settingsCard(_window, QStringLiteral("Privacy mode"), rows);
    }
};

} // namespace

// DisplayTab is local to this source, so callers create it here and see only its base type.
SettingsTab *createDisplayTab(WindowContext &window, QWidget *parent)
{
    return new DisplayTab(window, parent);
}
