#pragma once

#include "models/cm/client.h"
#include "base/task.h"

#include <QColor>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QPushButton;
class QVBoxLayout;
class WindowContext;

// The buttons at the bottom of a connection card: accept or refuse a request; for an accepted
// connection the voice-call rows, switch sides, elevate and disconnect; "Close" for an ended
// one. Every action names the connection the panel was drawn for and runs through the click
// guard.
class CmControlPanel : public QWidget {
    Q_OBJECT
public:
    CmControlPanel(WindowContext &window, const Client &client, QWidget *parent = nullptr);

    // Draws the panel again for the current record (conditions are evaluated at each draw).
    void setClient(const Client &client);
    QStringList buttonNames() const;
    QPushButton *button(const QString &objectName) const;

    // The "Audio input" menu at a global position (tests call it directly).
    Task<void> showAudioInputMenu(QPoint globalPos);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void buildUnAuthorized();
    void buildAuthorized();
    void buildDisconnected();
    QPushButton *buildButton(const QString &name, const QColor &color, std::function<void()> onTap, const QString &label, const QColor &textColor,
                             std::optional<QColor> border = std::nullopt, const QString &icon = {}, std::function<void(QPoint)> onTapDown = {},
                             const QString &tooltip = {});
    void addRow(const QList<QPushButton *> &buttons);
    bool canElevate() const;

    Task<void> closeDisconnected();

    WindowContext &_window;
    Client _client;
    QVBoxLayout *_column;
};
