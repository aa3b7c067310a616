/*
 * Builds the installation form and the tabbed page that hosts it. The form takes its starting path
 * and two shortcut choices from the core, lets the user pick another folder, and hands the result
 * back to the core as an options string and a target path. Two flags drive it: one tells whether
 * the controls accept input, the other whether the busy bar shows, and refresh() copies both to
 * the widgets. Folder picking is a coroutine, so the form can change between its steps and the
 * flag is tested again after the waits. The outer page registers its tab controller with the
 * window and withdraws it on destruction.
 */
#include "pages/install_page.h"

#include "foundation/my_theme.h"
#include "foundation/translate.h"
#include "widgets/controls/tabbar_widget.h"
#include "widgets/window/window_action_panel.h"
#include "foundation/root_overlay.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "foundation/desktop_tab_controller.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/task.h"
#include "base/while_alive.h"
#include "base/signal_wait.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

// Joins the chosen options into one string, each word with a leading space: both on gives "
// startmenu desktopicon", only the second gives " desktopicon", and none gives an empty string.
QString installOptionsText(bool startMenuShortcuts, bool desktopIcon)
{
    QString options;
    if (startMenuShortcuts)
        options += QStringLiteral(" startmenu");
    if (desktopIcon)
        options += QStringLiteral(" desktopicon");
    return options;
}

// Returns a translation key for the first rule the path breaks, or nullopt when it may be used;
// install() translates the key before showing it. The text tests run before the file system is
// asked about the path.
std::optional<QString> installPathProblem(const QString &path)
{
    // Trimming serves this test only, so a path of nothing but spaces counts as empty while other
    // paths keep their spaces.
    if (path.trimmed().isEmpty())
        return QStringLiteral("install_path_empty_tip");
    for (const QChar c : path) {
        // Control characters include tab and line break, so a path with either is refused here, as
        // is one with a double quote.
        if (c.category() == QChar::Other_Control || c == QLatin1Char('"'))
            return QStringLiteral("install_path_invalid_char_tip");
    }
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("install_path_not_absolute_tip");
    const QFileInfo info(path);
    // A path that does not exist yet passes, since a new folder is the normal case; only an
    // existing entry that is not a directory is refused.
    if (info.exists() && !info.isDir())
        return QStringLiteral("install_path_is_file_tip");
    return std::nullopt;
}

namespace {

// The default picker of the form. It gives the chosen directory, or nullopt when the dialog is
// cancelled, closed without a selection or destroyed early.
Task<std::optional<QString>> platformDirectoryPicker(QWidget *parent)
{
    // Shown window-modal without a nested loop; the task completes when it closes.
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    // The dialog deletes itself once closed, which is why it is held through a QPointer and not a
    // plain pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->open();
    // A dialog that went without finishing ends the wait too.
    const bool finished = co_await whileAlive(dialog, signalled(dialog.data(), &QDialog::finished));
    // The order matters: when the wait ended because the dialog went away the pointer is null, and
    // testing finished first keeps the later calls from using it.
    if (!finished || dialog->result() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst();
}

enum class FormGlyph { folder, close, check, screen, info };

// The form's icons, drawn in the text colour so that they follow the theme.
QIcon formIcon(FormGlyph glyph, const QColor &color)
{
    // The pixmap is 32 pixels wide but the painter is scaled by two, so all shapes below use a 16
    // by 16 grid: the point (14, 13) lands on pixel (28, 26), and the 1.4 pen draws 2.8 pixels
    // wide.
    QPixmap pixmap(QSize(32, 32));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    p.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case FormGlyph::folder: {
        QPainterPath path;
        path.moveTo(2, 4);
        path.lineTo(6.5, 4);
        path.lineTo(8, 5.5);
        path.lineTo(14, 5.5);
        path.lineTo(14, 13);
        path.lineTo(2, 13);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case FormGlyph::close:
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case FormGlyph::check:
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4.5)}));
        break;
    case FormGlyph::screen:
        p.drawRoundedRect(QRectF(2, 3, 12, 8), 1, 1);
        p.drawLine(QPointF(6, 13.5), QPointF(10, 13.5));
        p.drawLine(QPointF(8, 11), QPointF(8, 13.5));
        break;
    case FormGlyph::info:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 7), QPointF(8, 11.5));
        // The brush is set only after the ring is drawn, so the ring stays hollow and just the dot
        // above the stroke is filled.
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 4.8), 0.5, 0.5);
        break;
    }
    // Painting has to end before the pixmap is copied into the icon, because a pixmap should not
    // be shared while a painter is active on it.
    p.end();
    return QIcon(pixmap);
}

// Makes one button in either of two looks: raised is filled with the primary colour, otherwise it
// is transparent with an outline. The icon takes the same colour as the label. Colours are read
// from the current theme at the time of the call and written into the style sheet.
QPushButton *formButton(const QString &objectName, const QString &text, FormGlyph icon, bool raised, QWidget *parent)
{
    const ThemeData &t = MyTheme::current();
    auto *button = new QPushButton(formIcon(icon, raised ? t.onPrimary : t.text), text, parent);
    button->setObjectName(objectName);
    QFont f = button->font();
    f.setPixelSize(14);
    f.setWeight(QFont::Normal);
    button->setFont(f);
    button->setMinimumHeight(32);
    button->setIconSize(QSize(16, 16));
    // Colours that may be translucent are written with HexArgb, since the plain name() drops the
    // alpha channel.
    if (raised)
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 4px 14px; }"
                                             "QPushButton:hover { background: %3; }"
                                             "QPushButton:disabled { background: %4; color: %5; }")
                                  .arg(t.primary.name(), t.onPrimary.name(), t.primary.lighter(112).name(),
                                       t.filledButtonDisabledBackground.name(QColor::HexArgb), t.filledButtonDisabledText.name(QColor::HexArgb)));
    else
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 6px; padding: 4px 12px; }"
                           "QPushButton:hover { background: %3; }"
                           "QPushButton:disabled { color: %4; border-color: %4; }")
                .arg(t.text.name(), t.outlinedButtonBorder.name(QColor::HexArgb), t.hover.name(QColor::HexArgb), t.hint.name(QColor::HexArgb)));
    return button;
}

} // namespace

InstallPageBody::InstallPageBody(WindowContext &window, QWidget *parent)
    : QWidget(parent), _windowGuard(&window), _window(window), _picker(platformDirectoryPicker)
{
    setObjectName(QStringLiteral("installPageBody"));
    TessavonImpl &core = _window.coreBridge().binding();
    const auto tr = [this](const QString &key) { return translate(_window, key); };

    // Saved choices arrive as JSON text. Only the string "0" turns an option off: a missing key,
    // or text that does not parse, yields an empty string, which differs from "0", so the option
    // starts on. These values must be set before buildOption() reads them for the check boxes.
    const QJsonObject saved = QJsonDocument::fromJson(core.installInstallOptions().toUtf8()).object();
    _startMenuShortcuts = saved.value(QStringLiteral("STARTMENUSHORTCUTS")).toString() != QLatin1String("0");
    _desktopIcon = saved.value(QStringLiteral("DESKTOPSHORTCUTS")).toString() != QLatin1String("0");

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll area, so word-wrapped labels reflow, and
    // scrolling starts only when the content cannot shrink further.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(16);

    auto *title = new QLabel(tr(QStringLiteral("Installation")), content);
    title->setObjectName(QStringLiteral("installTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(32);
    title->setFont(titleFont);
    column->addWidget(title);

    auto *pathRow = new QHBoxLayout;
    pathRow->setSpacing(8);
    auto *pathLabel = new QLabel(tr(QStringLiteral("Installation Path")) + QStringLiteral(":"), content);
    pathRow->addWidget(pathLabel);
    _pathField = new QLineEdit(core.installInstallPath(), content);
    _pathField->setObjectName(QStringLiteral("installPathField"));
    // The text cannot be typed over; it changes through selectInstallPath(). The path is still
    // checked in install(), as it may come from the core or from the picker.
    _pathField->setReadOnly(true);
    _pathField->setMinimumHeight(32);
    pathRow->addWidget(_pathField, 1);
    _changePath = formButton(QStringLiteral("changePathButton"), tr(QStringLiteral("Change Path")), FormGlyph::folder, false, content);
    connect(_changePath, &QPushButton::clicked, this, [this] { runDetached(selectInstallPath()); });
    pathRow->addWidget(_changePath);
    column->addLayout(pathRow);

    _pathError = new QLabel(content);
    _pathError->setObjectName(QStringLiteral("installPathError"));
    _pathError->setWordWrap(true);
    // Plain text keeps QLabel from guessing that a message is markup.
    _pathError->setTextFormat(Qt::PlainText);
    QPalette errorPalette = _pathError->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xFF, 0x55, 0x55));
    _pathError->setPalette(errorPalette);
    _pathError->hide();
    column->addWidget(_pathError);

    column->addWidget(buildOption(QStringLiteral("startMenuOption"), tr(QStringLiteral("Create start menu shortcuts")), &_startMenuShortcuts));
    column->addWidget(buildOption(QStringLiteral("desktopIconOption"), tr(QStringLiteral("Create desktop icon")), &_desktopIcon));

    auto *agreement = new QFrame(content);
    agreement->setObjectName(QStringLiteral("agreementBox"));
    {
        // An alpha of 50 out of 255 leaves the text colour at about a fifth of its strength. The
        // selector names the box by its object name because QLabel is a QFrame too, and a wider
        // rule could put borders on the labels inside.
        QColor border = MyTheme::current().text;
        border.setAlpha(50);
        agreement->setStyleSheet(QStringLiteral("#agreementBox { border: 1px solid %1; border-radius: 8px; }").arg(border.name(QColor::HexArgb)));
    }
    auto *agreementRow = new QHBoxLayout(agreement);
    agreementRow->setContentsMargins(12, 12, 12, 12);
    agreementRow->setSpacing(10);
    auto *infoIcon = new QLabel(agreement);
    infoIcon->setPixmap(formIcon(FormGlyph::info, MyTheme::current().primary).pixmap(QSize(18, 18), devicePixelRatioF()));
    infoIcon->setAlignment(Qt::AlignTop);
    agreementRow->addWidget(infoIcon, 0, Qt::AlignTop);
    auto *agreementText = new QVBoxLayout;
    agreementText->setSpacing(6);
    auto *tip = new QLabel(tr(QStringLiteral("agreement_tip")), agreement);
    tip->setWordWrap(true);
    agreementText->addWidget(tip);
    auto *link = new QLabel(agreement);
    link->setObjectName(QStringLiteral("licenseLink"));
    link->setTextFormat(Qt::RichText);
    // Both the address and the translated caption are escaped, so characters such as & or < in
    // them cannot break the anchor markup.
    link->setText(QStringLiteral("<a href=\"%1\">%2 &#x2197;</a>")
                      .arg(licenseUrl().toHtmlEscaped(), tr(QStringLiteral("End-user license agreement")).toHtmlEscaped()));
    link->setToolTip(licenseUrl());
    // With external links turned on QLabel would open the address itself and not emit
    // linkActivated, and the scheme test below would be bypassed.
    link->setOpenExternalLinks(false);
    connect(link, &QLabel::linkActivated, this, [](const QString &href) {
        const QUrl url(href);
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            QDesktopServices::openUrl(url);
    });
    agreementText->addWidget(link);
    agreementRow->addLayout(agreementText, 1);
    column->addWidget(agreement);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _progress = new QProgressBar(content);
    _progress->setObjectName(QStringLiteral("installProgress"));
    // Equal minimum and maximum make the bar a busy indicator without a percentage, as no progress
    // figures reach this form.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(6);
    // The bar sits in its own stretching widget. Hiding the bar leaves that widget in the row, so
    // the buttons stay at the right edge and do not jump when the bar appears.
    auto *progressSlot = new QWidget(content);
    auto *progressLayout = new QHBoxLayout(progressSlot);
    progressLayout->setContentsMargins(0, 0, 8, 0);
    progressLayout->addWidget(_progress);
    buttons->addWidget(progressSlot, 1);
    _cancel = formButton(QStringLiteral("installCancelButton"), tr(QStringLiteral("Cancel")), FormGlyph::close, false, content);
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_buttonsEnabled)
            this->window()->close();
    });
    buttons->addWidget(_cancel);
    _install = formButton(QStringLiteral("acceptInstallButton"), tr(QStringLiteral("Accept and Install")), FormGlyph::check, true, content);
    _install->setDefault(true);
    connect(_install, &QPushButton::clicked, this, &InstallPageBody::install);
    buttons->addWidget(_install);
    _runWithout = formButton(QStringLiteral("runWithoutInstallButton"), tr(QStringLiteral("Run without install")), FormGlyph::screen, false, content);
    connect(_runWithout, &QPushButton::clicked, this, [this] {
        if (!_buttonsEnabled)
            return;
        runDetached(_window.coreBridge().binding().installRunWithoutInstall(), QStringLiteral("run without install"));
    });
    _runWithout->setVisible(!core.installShowRunWithoutInstall());
    buttons->addWidget(_runWithout);
    column->addLayout(buttons);
    column->addStretch(1);

    // This comes last because refresh() uses the progress bar, all the buttons and both check
    // boxes without null tests.
    refresh();
}

QString InstallPageBody::licenseUrl()
{
    return QStringLiteral("https://tessavon.example/privacy");
}

QString InstallPageBody::path() const
{
    return _pathField->text();
}

// Builds a check box bound to one of the form's two flags through a pointer, so value must point
// to a member that lives as long as the row. The initial state is set before the signal is
// connected and therefore does not write back.
QWidget *InstallPageBody::buildOption(const QString &objectName, const QString &text, bool *value)
{
    // The whole row toggles, but only while the form is editable.
    auto *row = new QCheckBox(text, this);
    row->setObjectName(objectName);
    row->setChecked(*value);
    row->setCursor(Qt::PointingHandCursor);
    connect(row, &QCheckBox::toggled, this, [this, row, value](bool checked) {
        if (!_buttonsEnabled) {
            // A toggle that arrives while the form is locked is undone from the stored value; the
            // blocker stops setChecked() from emitting toggled and entering this handler again.
            const QSignalBlocker block(row);
            row->setChecked(*value);
            return;
        }
        *value = checked;
    });
    // The address of the flag tells which field remembers the row, so any pointer other than the
    // start menu flag's counts as the desktop icon's.
    if (value == &_startMenuShortcuts)
        _startMenuBox = row;
    else
        _desktopIconBox = row;
    return row;
}

// Copies the two state flags to the widgets and decides nothing itself, so call it after each
// change to either flag.
void InstallPageBody::refresh()
{
    _progress->setVisible(_showProgress);
    // The casts give the list one element type, which the braced loop range needs as the pointers
    // are of different classes.
    for (QWidget *w : {static_cast<QWidget *>(_changePath), static_cast<QWidget *>(_cancel), static_cast<QWidget *>(_install),
                       static_cast<QWidget *>(_runWithout), static_cast<QWidget *>(_startMenuBox), static_cast<QWidget *>(_desktopIconBox)})
        w->setEnabled(_buttonsEnabled);
}

// Asks for a folder, then for the application's name, and shows the two joined as the new path.
// Cancelling, or failing to get the name, leaves the shown path as it was.
Task<void> InstallPageBody::selectInstallPath()
{
    if (!_buttonsEnabled)
        co_return;
    QPointer<InstallPageBody> self(this);
    const std::optional<QString> picked = co_await whileAlive(self, _picker(this));
    // The window context may have gone while the dialog was open, and _window is a plain
    // reference, so the guard is tested before it is used below.
    if (!picked || picked->isEmpty() || !_windowGuard)
        co_return;
    QString appName;
    try {
        appName = co_await whileAlive(self, _window.coreBridge().binding().mainGetAppName());
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to get the application name: %1").arg(QString::fromUtf8(e.what())));
        co_return;
    }
    // Install may have been pressed while the name was being fetched. The target has then already
    // been passed on, and changing the field would show a path that is not the one in use.
    if (!_buttonsEnabled)
        co_return;
    // Trailing slashes are cut down to no less than one character. "D:/Apps/" becomes "D:/Apps"
    // and "D:/" becomes "D:", and both get a slash before the name; "/" stays whole, so the line
    // after the loop adds the name without a second slash.
    QString dir = QDir::fromNativeSeparators(*picked);
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    const QString joined = dir.endsWith(QLatin1Char('/')) ? dir + appName : dir + QLatin1Char('/') + appName;
    _pathField->setText(QDir::toNativeSeparators(joined));
    // The old message concerned the previous path; the new one is checked when install() runs.
    _pathError->hide();
}

// Checks the path, locks the form and starts the installer without waiting for it. A rejected path
// shows its message and leaves the form editable.
void InstallPageBody::install()
{
    if (!_buttonsEnabled)
        return;
    const QString target = path();
    if (const auto problem = installPathProblem(target)) {
        _pathError->setText(translate(_window, *problem));
        _pathError->show();
        return;
    }
    _pathError->hide();
    // The flag drops before the core is called, so a second click ends at the first test and
    // cannot start another installation.
    _buttonsEnabled = false;
    _showProgress = true;
    refresh();
    // The installer gets the path as one argument; its outcome is the core's to show.
    runDetached(_window.coreBridge().binding().installInstallMe(installOptionsText(_startMenuShortcuts, _desktopIcon), target),
                QStringLiteral("install"));
}

InstallPage::InstallPage(WindowContext &window, QWidget *parent) : QWidget(parent), _window(window), _windowGuard(&window)
{
    setObjectName(QStringLiteral("installPage"));
    setAutoFillBackground(true);
    _tabController = new DesktopTabController(DesktopTabType::main, &window, this);
    window.setDesktopTabController(_tabController);
    // The body is created without a parent and reaches the tab view as the page of the single tab,
    // which cannot be closed.
    _body = new InstallPageBody(window);
    TabInfo tab;
    tab.key = QStringLiteral("install");
    tab.label = QStringLiteral("install");
    tab.closable = false;
    tab.page = _body;
    _tabController->add(tab);

    auto *tabView = new DesktopTab(_tabController, &window, {}, this);
    tabView->setObjectName(QStringLiteral("installTabView"));
    attachWindowActionPanel(window, tabView);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabView);
}

InstallPage::~InstallPage()
{
    // The window's context can go first when the whole window is torn down.
    if (!_windowGuard)
        return;
    // The controller is a child of this page and dies with it, so the window must not keep the
    // pointer. It is cleared only if it is still this page's, so a controller registered later by
    // another page stays in place.
    if (_window.desktopTabController() == _tabController)
        _window.setDesktopTabController(nullptr);
}
