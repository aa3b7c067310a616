#pragma once

#include <QColor>
#include <QString>

class QWidget;

enum class PeerDialogIcon { edit, remove, key, addressBook, tag, info };

// The centred title row of the peer dialogs: a small drawn icon and the title text (plain
// text; with `wrap` a long text is shown whole on several lines, also inside long words).
QWidget *peerDialogTitle(PeerDialogIcon icon, const QColor &color, const QString &text, bool wrap = false);

// A small drawn icon, also used by the peer tab page's actions.
QWidget *peerIconWidget(PeerDialogIcon icon, const QColor &color, int size, QWidget *parent = nullptr);
