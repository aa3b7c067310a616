#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class Session;
class PluginModel;
class QMenu;
class QVBoxLayout;
class WindowContext;

// The elements one plugin described at one location, drawn as plain controls (the plugin's
// settings card). Rebuilds when the model or an element's option value changes; never
// changes a model itself: a check box follows only the value the core reports back.
class PluginItem : public QWidget {
    Q_OBJECT
public:
    PluginItem(WindowContext &window, QString pluginId, QString peerId, QString location, PluginModel *model, QWidget *parent = nullptr);

    bool isEmpty() const;
    void rebuild();

private:
    QWidget *buildButton(const QString &key, const QString &text);
    QWidget *buildCheckbox(const QString &key, const QString &text);

    WindowContext &_window;
    QString _pluginId;
    QString _peerId;
    QString _location;
    QPointer<PluginModel> _model;
    QVBoxLayout *_column;
    QList<QMetaObject::Connection> _optionConnections;
};

// Appends the elements plugins described for the remote toolbar's display menu, as menu
// entries for the session's peer, after the menu's own entries. The entries follow the
// window's models while the menu is open (a disabled plugin's entries go at once).
// Without a session object nothing is added.
void appendPluginDisplayMenuEntries(QMenu *menu, WindowContext &window, QPointer<Session> session, const QString &peerId,
                                    std::function<void()> dismiss);

// The home page's column of entry rows that plugins registered; hidden while there is none.
QWidget *buildPluginEntryRows(WindowContext &window, QWidget *parent = nullptr);
