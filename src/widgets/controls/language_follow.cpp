#include "widgets/controls/language_follow.h"

#include <QEvent>
#include <QWidget>

#include <utility>

namespace {

// Rides along as a child of the widget: a widget hands a language change on to all its
// children, plain objects included.
class LanguageFollower : public QObject {
public:
    LanguageFollower(QWidget *widget, std::function<void()> apply) : QObject(widget), _apply(std::move(apply)) {}

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::LanguageChange && _apply)
            _apply();
        return QObject::event(e);
    }

private:
    std::function<void()> _apply;
};

} // namespace

void followLanguage(QWidget *widget, std::function<void()> apply)
{
    if (!widget || !apply)
        return;
    apply();
    new LanguageFollower(widget, std::move(apply));
}

void translatedToolTip(QWidget *widget, WindowContext &context, const QString &text)
{
    QPointer<WindowContext> window(&context);
    followLanguage(widget, [widget, window, text] {
        if (window)
            widget->setToolTip(translate(*window, text));
    });
}
