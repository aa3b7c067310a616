#pragma once

// Finds the texts a user cannot read whole: a button or one-line label narrower than its text,
// a wrapped label shorter than its lines or narrower than one of its words, or any of them reaching past the visible width of
// the area that shows it or past the widget that holds it. A label or button that elides its text on purpose (the shown
// text differs from its tool tip, which holds the whole text) is not cut. In an item view with a
// header of columns that does not scroll sideways, a column reaching past the view's visible width
// cuts its title and its cells without an ellipsis (or hides them all): it is cut too.

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringList>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

namespace cuttexts {

inline bool shownIn(QWidget *w, QWidget *root)
{
    // A window of its own under root (a tool tip, a popup) is judged as its own window, if at all.
    for (QWidget *p = w; p && p != root; p = p->parentWidget())
        if (p->isHidden() || p->isWindow())
            return false;
    return true;
}

// The property of a scroll area without a sideways bar that the wheel scrolls sideways (a path
// bar that shows the end of a long path and brings its beginning back by the wheel).
constexpr const char *kScrollsSidewaysByWheel = "tvScrollsSidewaysByWheel";

// Whether a scroll area brings sideways what lies past its viewport's width into view.
inline bool scrollsSideways(const QAbstractScrollArea *area)
{
    return area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff || area->property(kScrollsSidewaysByWheel).toBool();
}

// The part of root a user sees or can scroll to: a scroll area shows only its viewport, and
// of what lies beside it only what it scrolls to sideways.
inline QRect visibleArea(QWidget *root)
{
    if (auto *area = qobject_cast<QAbstractScrollArea *>(root)) {
        QRect r(area->viewport()->mapTo(root, QPoint(0, 0)), area->viewport()->size());
        if (scrollsSideways(area))
            r.setWidth(std::max(r.width(), area->horizontalScrollBar()->maximum() + area->viewport()->width()));
        return r;
    }
    return root->rect();
}

inline QString describe(QWidget *w, const QString &text, const QString &why)
{
    return QStringLiteral("%1 \"%2\": %3").arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(), text, why);
}

inline QStringList find(QWidget *root)
{
    QStringList cut;
    QRect visible = visibleArea(root);
    // Measured with the content scrolled fully to the left.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(root))
        visible.translate(-area->horizontalScrollBar()->value(), 0);
    // Past the visible width, or past the edge of a widget that holds it and clips it.
    auto outside = [&](QWidget *w) {
        QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
        if (r.left() < visible.left() || r.right() > visible.right())
            return true;
        for (QWidget *p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
            const QRect holder(p->mapTo(root, QPoint(0, 0)), p->size());
            // A scroll area's viewport hides what is scrolled away, not cut: downwards always,
            // sideways where it scrolls sideways.
            auto *area = qobject_cast<QAbstractScrollArea *>(p->parentWidget());
            const bool scrolls = area && area->viewport() == p;
            const bool sideways = scrolls && scrollsSideways(area);
            if ((!sideways && (r.left() < holder.left() || r.right() > holder.right())) ||
                (!scrolls && (r.top() < holder.top() || r.bottom() > holder.bottom())))
                return true;
            // What the viewport shows of it is what the widgets around the area hold.
            if (sideways) {
                r.setLeft(std::max(r.left(), holder.left()));
                r.setRight(std::min(r.right(), holder.right()));
            }
            if (scrolls) {
                r.setTop(std::max(r.top(), holder.top()));
                r.setBottom(std::min(r.bottom(), holder.bottom()));
            }
        }
        return false;
    };
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        if (b->text().isEmpty() || !shownIn(b, root))
            continue;
        // Cut with an ellipsis, the whole text in the tool tip.
        const bool elidedOnPurpose = b->text().endsWith(QChar(0x2026)) && b->toolTip().startsWith(b->text().chopped(1));
        if (!elidedOnPurpose && b->width() < b->sizeHint().width())
            cut << describe(b, b->text(), QStringLiteral("%1 wide, needs %2").arg(b->width()).arg(b->sizeHint().width()));
        else if (outside(b))
            cut << describe(b, b->text(), QStringLiteral("reaches past the visible width or its holder"));
    }
    for (QLabel *l : root->findChildren<QLabel *>()) {
        if (l->text().isEmpty() || !shownIn(l, root) || l->textFormat() == Qt::RichText)
            continue;
        const bool elidedOnPurpose = !l->toolTip().isEmpty() && l->toolTip() != l->text();
        if (l->wordWrap()) {
            // Wrapped by words: a word of the language wider than the label is broken inside (or
            // cut). A path, an address or a name of a machine is one long "word" that may be
            // wider than any label and is wrapped anywhere, whole.
            const int room = l->contentsRect().width() - 2 * l->margin() - 2 * std::max(0, l->indent());
            static const QRegularExpression space(QStringLiteral("\\s+"));
            static const QRegularExpression edges(QStringLiteral("^\\p{P}+|\\p{P}+$"));
            static const QRegularExpression letters(QStringLiteral("^\\p{L}+$"));
            QString widest;
            for (const QString &spaced : l->text().split(space, Qt::SkipEmptyParts)) {
                const QString word = QString(spaced).remove(edges);
                if (letters.match(word).hasMatch() && l->fontMetrics().horizontalAdvance(word) > l->fontMetrics().horizontalAdvance(widest))
                    widest = word;
            }
            if (!widest.isEmpty() && l->fontMetrics().horizontalAdvance(widest) > room)
                cut << describe(
                    l, l->text(),
                    QStringLiteral("the word \"%1\" needs %2, the label is %3 wide").arg(widest).arg(l->fontMetrics().horizontalAdvance(widest)).arg(room));
            else if (l->height() < l->heightForWidth(l->width()))
                cut << describe(l, l->text(), QStringLiteral("%1 high, needs %2").arg(l->height()).arg(l->heightForWidth(l->width())));
        } else if (!elidedOnPurpose && l->width() < l->sizeHint().width()) {
            cut << describe(l, l->text(), QStringLiteral("%1 wide, needs %2").arg(l->width()).arg(l->sizeHint().width()));
            continue;
        }
        if (outside(l))
            cut << describe(l, l->text(), QStringLiteral("reaches past the visible width or its holder"));
    }
    for (QAbstractItemView *view : root->findChildren<QAbstractItemView *>()) {
        if (!shownIn(view, root) || !view->model() || scrollsSideways(view))
            continue;
        QHeaderView *header = nullptr;
        if (auto *table = qobject_cast<QTableView *>(view))
            header = table->horizontalHeader();
        else if (auto *tree = qobject_cast<QTreeView *>(view))
            header = tree->header();
        if (!header)
            continue;
        // What a cell or a title elides itself stays within its column: a column past the
        // visible width is cut at the view's edge, without an ellipsis.
        const int visibleWidth = view->viewport()->width();
        for (int logical = 0; logical < header->count(); ++logical) {
            if (header->isSectionHidden(logical))
                continue;
            const QString title = view->model()->headerData(logical, Qt::Horizontal).toString();
            const int left = header->sectionViewportPosition(logical);
            const int right = left + header->sectionSize(logical);
            if (left < 0 || right > visibleWidth)
                cut << describe(view, title,
                                QStringLiteral("its column %1 to %2 reaches past the visible width %3").arg(left).arg(right).arg(visibleWidth));
        }
    }
    return cut;
}

} // namespace cuttexts
