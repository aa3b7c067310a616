// The Network, Account and About tabs.
#include "pages/settings_tabs.h"

#include "foundation/color_helpers.h"
#include "foundation/my_theme.h"
#include "foundation/observable.h"
#include "foundation/language_switch.h"
#include "foundation/translate.h"
#include "widgets/controls/common_controls.h"
#include "widgets/controls/msgbox_content.h"
#include "widgets/dialogs/server_settings_dialog.h"
#include "widgets/dialogs/setting_widgets.h"
#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "pages/desktop_setting_page.h"
#include "widgets/account/login.h"
#include "models/account/account_models.h"
#include "models/account/user_model.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A list entry with a leading icon and a title; tapping runs the action while enabled.
class NetworkEntry : public QWidget {
public:
    // The widget keeps `enabled` as it was at construction and has no setter for it. An owner
    // whose lock state changes has to build a new entry.
    NetworkEntry(const QString &glyph, const QString &title, bool enabled, std::function<void()> onTap, QWidget *parent = nullptr)
        : QWidget(parent), _onTap(std::move(onTap)), _enabled(enabled)
    {
        setMinimumHeight(44);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 4, 16, 4);
        auto *icon = new QLabel(glyph, this);
        // The accent colour is used for the icon even when the entry is disabled; only the title
        // below changes its look.
        icon->setStyleSheet(QStringLiteral("color: %1; font-size: 18px;").arg(MyTheme::css(QColor::fromRgba(kSettingsAccent))));
        row->addWidget(icon);
        row->addSpacing(12);
        auto *text = new QLabel(title, this);
        // Plain text keeps a title with characters such as < or & from being read as markup.
        text->setTextFormat(Qt::PlainText);
        QFont f = text->font();
        f.setPixelSize(15);
        text->setFont(f);
        // An empty result means the normal text colour, so the title then keeps the style it
        // inherits from the theme.
        if (const auto c = disabledTextColor(enabled))
            text->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::css(*c)));
        row->addWidget(text, 1);
        if (enabled)
            setCursor(Qt::PointingHandCursor);
        // Hover tracking makes Qt repaint the widget when the pointer enters or leaves. Without it
        // the background drawn in paintEvent could appear late or stay behind after the pointer
        // has left.
        setAttribute(Qt::WA_Hover);
    }

protected:
    // Accepting the press makes this widget the receiver of the matching release. An ignored press
    // would travel on to the parent, and mouseReleaseEvent would not run here.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The release counts only inside the entry, so a user can still back out by dragging the
        // pointer away before letting go. A disabled entry or an empty action does nothing.
        if (_enabled && _onTap && rect().contains(e->position().toPoint()))
            _onTap();
    }
    void paintEvent(QPaintEvent *) override
    {
        // The child labels draw the icon and title themselves; this paints just the hover
        // background behind them, and nothing for a disabled entry.
        if (!_enabled || !underMouse())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(MyTheme::current().hover);
        p.drawRoundedRect(rect(), 10, 10);
    }

private:
    std::function<void()> _onTap;
    bool _enabled;
};

// Shows a lock card and, below it, the server and proxy entries. The lock state lives in the tab
// and is copied into the widgets during build, so a change takes effect through a rebuild and not
// by updating the widgets in place.
class NetworkTab : public SettingsTab {
public:
    NetworkTab(WindowContext &window, QWidget *parent) : SettingsTab(window, QStringLiteral("settingsNetworkTab"), parent)
    {
        // An installed copy starts locked, any other starts unlocked. This is read once in the
        // constructor, so a rebuild does not lock the tab again after the user has unlocked it.
        _locked = window.coreBridge().binding().mainIsInstalled();
    }

protected:
    void build(QVBoxLayout *column) override
    {
        // The unlock callback can run after the tab is gone, so it holds a guarded pointer and
        // tests it before touching any member.
        QPointer<NetworkTab> self(this);
        column->addWidget(settingsLockCard(_window, _locked, QStringLiteral("Unlock Network Settings"), [self] {
            if (self) {
                // The flag must change before the rebuild is scheduled, because build reads it to
                // decide whether the entries are enabled.
                self->_locked = false;
                self->scheduleRebuild();
            }
        }));
        TessavonImpl &impl = _window.coreBridge().binding();
        // Only the exact value "Y" hides an entry; any other value, an empty one included, leaves
        // it visible.
        const bool hideServer = impl.mainGetBuildinOption(QStringLiteral("hide-server-settings")) == QLatin1String("Y");
        const bool hideProxy = impl.mainGetBuildinOption(QStringLiteral("hide-proxy-settings")) == QLatin1String("Y");
        // With both entries hidden there would be no rows, so the Network card is left out
        // altogether.
        if (hideServer && hideProxy)
            return;
        // The callbacks below capture this guarded pointer and not the tab, so opening a dialog
        // depends on the window alone, even if a rebuild replaces the entry.
        QPointer<WindowContext> window = _windowGuard;
        QList<QWidget *> rows;
        if (!hideServer) {
            auto *entry = new NetworkEntry(QStringLiteral("⛁"), translate(_window, QStringLiteral("ID/Relay Server")), !_locked, [window] {
                if (window)
                    runDetached(showServerSettings(window->dialogManager()));
            });
            entry->setObjectName(QStringLiteral("serverSettingsEntry"));
            rows << entry;
        }
        // The line separates two entries, so it is needed only when both are shown. With one
        // hidden, the list holds a single row and no stray line.
        if (!hideServer && !hideProxy) {
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setForegroundRole(QPalette::Mid);
            divider->setContentsMargins(16, 0, 16, 0);
            rows << divider;
        }
        if (!hideProxy) {
            auto *entry = new NetworkEntry(QStringLiteral("⇄"), translate(_window, QStringLiteral("Socks5/Http(s) Proxy")), !_locked, [window] {
                if (window)
                    runDetached(changeSocks5Proxy(*window));
            });
            entry->setObjectName(QStringLiteral("proxyEntry"));
            rows << entry;
        }
        auto *content = new QWidget;
        auto *inner = new QVBoxLayout(content);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(settingsCard(_window, QStringLiteral("Network"), rows));
        // This flag is a snapshot of _locked for the wrapper below, which is handed the whole
        // card. Nothing here updates it later: unlocking leads to a rebuild, which creates a new
        // flag with the new value.
        auto *lockedFlag = new ObservableBool(_locked, content);
        column->addWidget(preventMouseKeyBuilder(lockedFlag, content));
    }

private:
    // Set in the constructor and cleared by the unlock callback; build only reads it.
    bool _locked = false;
};

// Shows a login button, or a logout button with the user name under it. An empty user name is the
// sole sign of being logged out, and every change of that name schedules a rebuild.
class AccountTab : public SettingsTab {
public:
    AccountTab(WindowContext &window, QWidget *parent) : SettingsTab(window, QStringLiteral("settingsAccountTab"), parent)
    {
        // Any login or logout, also one made elsewhere or forced by the server, shows at once.
        connect(&AccountModels::of(window).user().userName, &ObservableString::changed, this, [this] { scheduleRebuild(); });
    }

protected:
    void build(QVBoxLayout *column) override
    {
        // The name is read once per build, so the button's label, its action and the name row
        // agree with each other.
        const QString user = AccountModels::of(_window).user().userName.value();
        QPointer<WindowContext> window = _windowGuard;
        std::function<void()> action;
        if (user.isEmpty())
            action = [window] {
                // The click may come when the window is already closing, so the guarded pointer is
                // tested before it is dereferenced.
                if (window)
                    runDetached(loginDialog(*window));
            };
        else
            action = [window] {
                if (window)
                    logOutConfirmDialog(*window);
            };
        // The label and the action are chosen by the same test, so a button reading "Logout"
        // cannot open the login dialog.
        QList<QWidget *> rows{settingsButton(_window, user.isEmpty() ? QStringLiteral("Login") : QStringLiteral("Logout"), action)};
        if (!user.isEmpty()) {
            auto *info = new QLabel(translate(_window, QStringLiteral("Username")) + QStringLiteral(": ") + user);
            info->setObjectName(QStringLiteral("accountUserName"));
            // The user name is outside data, so it is shown literally and not interpreted as
            // markup.
            info->setTextFormat(Qt::PlainText);
            info->setTextInteractionFlags(Qt::TextSelectableByMouse);
            info->setContentsMargins(18, 16 + 4, 0, 4);
            rows << info;
        }
        column->addWidget(settingsCard(_window, QStringLiteral("Account"), rows));
    }
};

// Shows version details, links and a banner. The details come from asynchronous calls, so build
// adds an empty holder and fill puts the card into it once they have arrived.
class AboutTab : public SettingsTab {
public:
    AboutTab(WindowContext &window, QWidget *parent) : SettingsTab(window, QStringLiteral("settingsAboutTab"), parent) {}

protected:
    void build(QVBoxLayout *column) override
    {
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("aboutHolder"));
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        // The holder goes into the column at once, which fixes the card's place before any value
        // is known.
        column->addWidget(holder);
        runDetached(fill(_windowGuard, holder));
    }

private:
    // A static coroutine that takes guarded pointers by value: the copies live in the coroutine
    // frame, so they remain valid after build has returned. It has no access to the tab, which may
    // be destroyed while a call is pending.
    static Task<void> fill(QPointer<WindowContext> window, QPointer<QWidget> holder)
    {
        if (!window)
            co_return;
        QString version, buildDate, fingerprint;
        // The three values are read one after another. If one of the calls throws, the error is
        // logged and the holder stays empty, so a half-filled card is not shown.
        try {
            version = co_await whileAlive(window, window->coreBridge().binding().mainGetVersion());
            buildDate = co_await whileAlive(window, window->coreBridge().binding().mainGetBuildDate());
            fingerprint = co_await whileAlive(window, window->coreBridge().binding().mainGetFingerprint());
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("Failed to read the version: ") + QString::fromUtf8(e.what()));
            co_return;
        }
        // A rebuild or a closed page may have deleted the holder during the waits, and then there
        // is nowhere to put the card.
        if (!holder)
            co_return;
        WindowContext &ctx = *window;
        // These helpers capture local variables by reference. That holds because there is no
        // further co_await below, so they are used and dropped in one uninterrupted run.
        auto line = [&](const QString &labelKey, const QString &value, const QString &name) {
            auto *l = new QLabel(translate(ctx, labelKey) + QStringLiteral(": ") + value);
            l->setObjectName(name);
            l->setTextFormat(Qt::PlainText);
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
            l->setContentsMargins(0, 4, 0, 4);
            return static_cast<QWidget *>(l);
        };
        auto link = [&](const QString &labelKey, const QString &url, const QString &name) {
            // The label is rich text, so the address and the translated label are both escaped.
            // Passing them in one arg call also keeps a "%2" inside the first value from being
            // replaced by the second.
            auto *l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), translate(ctx, labelKey).toHtmlEscaped()));
            l->setObjectName(name);
            l->setTextFormat(Qt::RichText);
            l->setContentsMargins(0, 4, 0, 4);
            // QLabel does not open links by itself unless told to; it emits linkActivated, and the
            // handler passes the address on.
            QObject::connect(l, &QLabel::linkActivated, l, [](const QString &target) { openExternalLink(target); });
            return static_cast<QWidget *>(l);
        };
        auto *banner = new QFrame;
        banner->setObjectName(QStringLiteral("aboutBanner"));
        // The #aboutBanner selector limits the blue background to the frame itself, while the
        // QLabel rule turns the labels inside it white.
        banner->setStyleSheet(QStringLiteral("#aboutBanner { background-color: #2C8CFF; } QLabel { color: white; }"));
        auto *bannerColumn = new QVBoxLayout(banner);
        bannerColumn->setContentsMargins(8, 24, 8, 24);
        auto *notice = new QLabel(QStringLiteral("Copyright © 2026 Tessavon Ltd."));
        notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
        bannerColumn->addWidget(notice);
        auto *slogan = new QLabel(translate(ctx, QStringLiteral("Slogan_tip")));
        slogan->setTextFormat(Qt::PlainText);
        slogan->setWordWrap(true);
        slogan->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont f = slogan->font();
        f.setWeight(QFont::ExtraBold);
        slogan->setFont(f);
        bannerColumn->addWidget(slogan);
        auto *body = new QWidget;
        auto *bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(15, 8, 0, 0);
        bodyColumn->addWidget(line(QStringLiteral("Version"), version, QStringLiteral("aboutVersion")));
        // The core's date in the language shown, not in its own English form.
        bodyColumn->addWidget(line(QStringLiteral("Build Date"), localizedDateTime(buildDate, programLocale(ctx)), QStringLiteral("aboutBuildDate")));
        bodyColumn->addWidget(line(QStringLiteral("Fingerprint"), fingerprint, QStringLiteral("aboutFingerprint")));
        bodyColumn->addWidget(
            link(QStringLiteral("Privacy Statement"), QStringLiteral("https://tessavon.example/privacy"), QStringLiteral("privacyLink")));
        bodyColumn->addWidget(link(QStringLiteral("Website"), QStringLiteral("https://tessavon.example"), QStringLiteral("websiteLink")));
        bodyColumn->addWidget(banner);
        // The card enters the layout that build gave the holder, and the holder then owns it.
        holder->layout()->addWidget(settingsCard(ctx, QStringLiteral("About Tessavon"), {body}));
    }
};

} // namespace

// The tab classes are local to this source file, so these factory functions are how other code
// creates them. Ownership follows the Qt parent passed in.
SettingsTab *createNetworkTab(WindowContext &window, QWidget *parent)
{
    return new NetworkTab(window, parent);
}

SettingsTab *createAccountTab(WindowContext &window, QWidget *parent)
{
    return new AccountTab(window, parent);
}

SettingsTab *createAboutTab(WindowContext &window, QWidget *parent)
{
    return new AboutTab(window, parent);
}
