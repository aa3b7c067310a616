#pragma once

#include <QWidget>

class HoverAction;
class QLineEdit;
class WindowContext;

// The search control of the peer tab page: a search button that opens a field; every
// change of the field is the window's peer search text (not stored, kept across tabs).
class PeerSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit PeerSearchBar(WindowContext &window, QWidget *parent = nullptr);
    bool isOpen() const { return _drawer; }
    void open();
    void closeField();
    QLineEdit *field() const { return _field; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowContext &_window;
    bool _drawer = false;
    HoverAction *_button;
    QWidget *_box;
    QLineEdit *_field;
};
