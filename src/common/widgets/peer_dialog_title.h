#pragma once

#include <QColor>
#include <QString>

class QWidget;

enum class PeerDialogIcon { edit, remove, key, addressBook, tag, info };

// The centred title row of the peer dialogs: a small drawn icon and the title text (plain
// text; cut with an ellipsis when `elide` is set).
QWidget *peerDialogTitle(PeerDialogIcon icon, const QColor &color, const QString &text, bool elide = false);

// A small drawn icon, also used by the peer tab page's actions.
QWidget *peerIconWidget(PeerDialogIcon icon, const QColor &color, int size, QWidget *parent = nullptr);
