#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

// The address-book selector: a drop-down whose open list has a search box at its top. An
// entry stays in the list while its book name (the item's data, untranslated) contains the
// search text, letter case ignored. Choosing an entry sets the current index and emits
// activated(), as a plain drop-down does.
class BookSelector : public QComboBox {
    Q_OBJECT
public:
    // `searchHint` is the hint of the search box (already translated).
    BookSelector(const QString &searchHint, QWidget *parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

    // The open list, none while closed (for tests).
    QFrame *popup() const { return _popup; }
    QLineEdit *searchField() const { return _search; }
    // The book names the open list shows now, in order.
    QStringList shownNames() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void filter(const QString &text);
    void choose(int row);

    QString _searchHint;
    QPointer<QFrame> _popup;
    QPointer<QLineEdit> _search;
    QPointer<QListWidget> _list;
};
