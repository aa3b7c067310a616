/*
 * Turns the program's own values into text for QtTest's failure messages. QCOMPARE calls toString
 * on both sides when they differ and frees each result with delete[], so every overload returns a
 * fresh qstrdup copy or what QTest::toString allocated. Plain enumerations go through
 * TESSAVON_PRINTABLE_ENUM, themes through printableColours, and other structs build one line from
 * their fields. The overloads stand in the global namespace beside the types they print, which is
 * how the lookup finds them.
 */
#pragma once

// How QCOMPARE prints the program's own values, so that a failed comparison says what differed.
// QtTest finds these by the value's type (argument-dependent lookup).

#include "app/single_instance.h"
#include "foundation/color_theme_extension.h"
#include "foundation/id_text_editing_controller.h"
#include "foundation/server_config.h"
#include "foundation/session_request.h"
#include "foundation/tabbar_theme.h"
#include "foundation/window_context.h"
#include "models/shared/cm_file_log.h"
#include "models/files/file_directory.h"
#include "models/shared/job_state.h"
#include "models/peers/peer.h"
#include "models/shared/peer_info.h"
#include "models/session/message_key.h"
#include "models/session/voice_call_status.h"
#include "pages/desktop_setting_page.h"
#include "pages/file_manager_view.h"
#include "pages/remote_page.h"
#include "widgets/controls/button.h"
#include "widgets/gestures/custom_touch_gesture_recognizer.h"

#include "support/printable_std.h"

#include <QColor>
#include <QStringList>
#include <QtTest>
#include <initializer_list>
#include <utility>

inline char *toString(JobState state)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a state is added.
    switch (state) {
    case JobState::none:
        return qstrdup("JobState::none");
    case JobState::inProgress:
        return qstrdup("JobState::inProgress");
    case JobState::done:
        return qstrdup("JobState::done");
    case JobState::error:
        return qstrdup("JobState::error");
    case JobState::paused:
        return qstrdup("JobState::paused");
    }
    // Reached by a number that names no state: JobState(9) prints as "JobState(9)". The temporary
    // byte array lives until qstrdup has copied it.
    return qstrdup(QByteArray("JobState(" + QByteArray::number(int(state)) + ')').constData());
}

// Names come without their type here, as "connecting"; only a value outside the list shows it, as
// "Phase(9)".
inline char *toString(RemotePage::Phase phase)
{
    switch (phase) {
    case RemotePage::connecting:
        return qstrdup("connecting");
    case RemotePage::waitingForImage:
        return qstrdup("waitingForImage");
    case RemotePage::showingFrames:
        return qstrdup("showingFrames");
    }
    return qstrdup(QByteArray("Phase(" + QByteArray::number(int(phase)) + ')').constData());
}

// The macro keeps what follows the last colon of the type, so this one prints as "HandOff::taken".
// The lists are written by hand: a value added to an enumeration prints as a number until it is
// added here too.
TESSAVON_PRINTABLE_ENUM(SingleInstance::HandOff, taken, nobody, noAnswer, refused, failed)
TESSAVON_PRINTABLE_ENUM(VoiceCallStatus, notStarted, waitingForResponse, connected, incoming)
TESSAVON_PRINTABLE_ENUM(GestureState, none, oneFingerPan, twoFingerScale, threeFingerVerticalDrag)
TESSAVON_PRINTABLE_ENUM(WindowType, Main, RemoteDesktop, FileTransfer, PortForward, Unknown)
TESSAVON_PRINTABLE_ENUM(SortBy, name, modified, type, size)
TESSAVON_PRINTABLE_ENUM(CmFileAction, none, localToRemote, remoteToLocal, remove, createDir, rename)
TESSAVON_PRINTABLE_ENUM(SettingsTabKey, general, safety, network, display, plugin, account, about)
TESSAVON_PRINTABLE_ENUM(FileManagerView::LocationStatus, bread, pathLocation, fileSearchBar)

// An ID field's text with its selection and composing range.
inline char *toString(const IDEditValue &value)
{
    // QTest::toString puts quotes round the whole string and escapes those inside, so the quoted
    // text appears as \"12 3\" in the message.
    return QTest::toString(QStringLiteral("\"%1\" selection %2..%3 composing %4..%5")
                               .arg(value.text)
                               .arg(value.selectionBase)
                               .arg(value.selectionExtent)
                               .arg(value.composingStart)
                               .arg(value.composingEnd));
}

// The servers a configuration names, and the servers' public key.
inline char *toString(const ServerConfig &config)
{
    // The four values are filled in by one arg call, so a percent sign followed by a digit inside
    // a value is not taken for a placeholder. An empty server shows as an empty pair of quotes.
    return QTest::toString(
        QStringLiteral("id server \"%1\", relay \"%2\", api \"%3\", key \"%4\"").arg(config.idServer, config.relayServer, config.apiServer, config.key));
}

// A chat's key: the peer, and the connection ("out" for a session of this side).
inline char *toString(const MessageKey &key)
{
    // With peer "p", a connection id of -1 prints as out and one of 3 as 3.
    return QTest::toString(QStringLiteral("MessageKey(\"%1\", %2)").arg(key.peerId, key.isOut() ? QStringLiteral("out") : QString::number(key.connId)));
}

inline char *toString(const Resolution &resolution)
{
    return QTest::toString(resolution.toString());
}

inline char *toString(const ButtonLook &look)
{
    // HexArgb keeps the alpha: a transparent border prints as #00000000, where the plain name
    // would be #000000, the same as opaque black.
    return qstrdup(("fill " + look.fill.name(QColor::HexArgb) + ", border " + look.border.name(QColor::HexArgb)).toUtf8().constData());
}

// A set of theme colours, each by its name, as #aarrggbb.
inline char *printableColours(std::initializer_list<std::pair<const char *, QColor>> colours)
{
    QStringList parts;
    // The order of the list is the order of the text, so two themes printed one above the other
    // can be compared colour by colour.
    for (const auto &[name, colour] : colours)
        parts << QStringLiteral("%1 %2").arg(QLatin1String(name), colour.name(QColor::HexArgb));
    return qstrdup(parts.join(QStringLiteral(", ")).toUtf8().constData());
}

inline char *toString(const ColorThemeExtension &theme)
{
    // Names and fields are paired by hand. A colour missing here would leave two themes that
    // differ only in it with the same text, so a new field needs a line.
    return printableColours({{"windowBorder", theme.windowBorder},
                             {"comboBorder", theme.comboBorder},
                             {"toolbarBorder", theme.toolbarBorder},
                             {"highlight", theme.highlight},
                             {"dragIndicator", theme.dragIndicator},
                             {"shadow", theme.shadow},
                             {"errorBannerBackground", theme.errorBannerBackground},
                             {"meBadge", theme.meBadge},
                             {"toastBackground", theme.toastBackground},
                             {"toastText", theme.toastText},
                             {"divider", theme.divider}});
}

inline char *toString(const TabbarTheme &theme)
{
    // Same rule as for the theme above: each field that should show in a failure needs its own
    // pair.
    return printableColours({{"tabIconSelectedColor", theme.tabIconSelectedColor},
                             {"tabIconUnselectedColor", theme.tabIconUnselectedColor},
                             {"labelSelectedColor", theme.labelSelectedColor},
                             {"labelUnselectedColor", theme.labelUnselectedColor},
                             {"closeIconSelectedColor", theme.closeIconSelectedColor},
                             {"closeIconUnselectedColor", theme.closeIconUnselectedColor},
                             {"tabDividerColor", theme.tabDividerColor},
                             {"captionHoverColor", theme.captionHoverColor},
                             {"closeButtonHoverColor", theme.closeButtonHoverColor},
                             {"selectedTabBackgroundColor", theme.selectedTabBackgroundColor}});
}

// A peer by its id and name (the lists compare peers as pointers: a peer made anew differs).
inline char *toString(const PeerPtr &peer)
{
    // An empty pointer is a value a test may compare, and it must be caught before the fields are
    // read below.
    if (!peer)
        return qstrdup("no peer");
    // The address, in hexadecimal, tells apart two peers with equal id and name, which still
    // compare as different pointers.
    return QTest::toString(QStringLiteral("peer %1 \"%2\" at %3").arg(peer->id, peer->alias, QString::number(quintptr(peer.get()), 16)));
}

// A session request as the windows send it, its password left out.
inline char *toString(const SessionRequest &request)
{
    // The password is replaced in a copy, as the request belongs to the caller and must keep its
    // own.
    SessionRequest shown = request;
    // A request without a password stays without one, so the text still shows whether there was
    // one. A password of nine characters becomes "<a password of 9 characters>".
    if (shown.password)
        shown.password = QStringLiteral("<a password of %1 characters>").arg(shown.password->size());
    // This must take the copy: the original would put the password into the log.
    return QTest::toString(sessionRequestText(shown));
}
