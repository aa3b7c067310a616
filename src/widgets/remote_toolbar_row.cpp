/*
 * Decides which buttons the toolbar's row holds, and paints the small numbered picture of the
 * displays. toolbarRowItems works only from the values it is given, so equal inputs give equal
 * rows and the order of its appends is the order on screen. The painting takes its boxes
 * ready-made and only moves them into place. The two functions share no state.
 */
#include "widgets/remote_toolbar_row.h"

#include "models/toolbar_menus.h"

#include <QFont>
#include <QPainter>
#include <algorithm>

QList<ToolbarRowItem> toolbarRowItems(const ToolbarRowInputs &in)
{
    QList<ToolbarRowItem> row;
    row << ToolbarRowItem{ToolbarButton::pin};
    if (in.platform == QLatin1String("Android"))
        row << ToolbarRowItem{ToolbarButton::mobileActions};
    // Two counts are at work: displaysCount opens the chooser, while displays sets how many
    // buttons there are. With both at 2, the bar option on and multi-UI support, the row gets
    // monitor 0, monitor 1 and monitorAll; without that support monitorAll is left out.
    if (!in.privacyModeActive && in.displaysCount > 1) {
        if (in.showMonitorsToolbar) {
            for (int i = 0; i < in.displays; ++i)
                row << ToolbarRowItem{ToolbarButton::monitor, i};
            if (in.supportMultiUiSession && in.displays > 1)
                row << ToolbarRowItem{ToolbarButton::monitorAll};
        } else {
            row << ToolbarRowItem{ToolbarButton::monitorMenu};
        }
    }
    row << ToolbarRowItem{ToolbarButton::control} << ToolbarRowItem{ToolbarButton::display};
    if (in.keyboard)
        row << ToolbarRowItem{ToolbarButton::keyboard};
    row << ToolbarRowItem{ToolbarButton::chat};
    if (in.voiceCall == VoiceCallStatus::waitingForResponse)
        row << ToolbarRowItem{ToolbarButton::voiceCallWaiting};
    else if (in.voiceCall == VoiceCallStatus::connected)
        row << ToolbarRowItem{ToolbarButton::voiceCall};
    // A running recording keeps its button even when the permission is gone.
    if (in.recording || in.recordingPermitted)
        row << ToolbarRowItem{ToolbarButton::record};
    row << ToolbarRowItem{ToolbarButton::close};
    return row;
}

void paintMonitorMiniature(QPainter &p, const QRectF &box, const MonitorMiniature &mini, int current, MiniatureLook look)
{
    static const QColor blue(0x00, 0x71, 0xFF);
    static const QColor inactive(0x5F, 0x64, 0x74);
    // Centres within a height of 32, whatever the height of the box: a 24 x 16 miniature in a box
    // 40 wide starts 8 right and 8 down.
    const QPointF origin(box.left() + (box.width() - mini.size.width()) / 2, box.top() + (32 - mini.size.height()) / 2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < mini.boxes.size(); ++i) {
        const QRectF r = mini.boxes[i].translated(origin);
        // The chooser's button marks every display while all are shown.
        const bool chosen = i == current || (current == -1 && look == MiniatureLook::dimmed);
        p.setPen(QPen(Qt::gray, 1));
        // With current at -1 the onBlue look fills no box, while dimmed fills them all.
        p.setBrush(chosen ? (look == MiniatureLook::onBlue ? blue : QColor(0, 0, 0, 0x60)) : QColor(Qt::white));
        p.drawRect(r);
        QFont f = p.font();
        f.setWeight(QFont::Bold);
        // The digit takes 65% of the shorter side, so a 20 x 12 box gives 7 pixels. The floor of 1
        // matters because Qt rejects a pixel size of zero.
        f.setPixelSize(std::max(1, int(std::min(r.width(), r.height()) * 0.65)));
        p.setFont(f);
        p.setPen(chosen ? QColor(Qt::white) : inactive);
        p.drawText(r, Qt::AlignCenter, QString::number(i + 1));
    }
    p.restore();
}
