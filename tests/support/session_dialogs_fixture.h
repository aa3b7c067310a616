#pragma once

#include "foundation/root_overlay.h"
#include "support/session_fixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

// The session dialogs' tests: one window for the test case, and for each case a session and a
// fresh root that the window's overlay shows its dialogs in. Records the tabs the dialogs close
// ("(selected)" for the selected one). A test class derives from QObject first, then from this,
// and calls startWindow() in initTestCase(), startCase() in init() and endCase() in cleanup().
class SessionDialogsFixture {
protected:
    std::unique_ptr<SessionFixture> fx;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<Session> session;
    QStringList closedTabs;

    template <class T>
    T *find(const char *name)
    {
        return root->findChild<T *>(QLatin1String(name));
    }
    // The shown button with this label.
    QPushButton *button(const QString &label)
    {
        for (auto *b : root->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == label)
                return b;
        return nullptr;
    }

    void startWindow()
    {
        fx = std::make_unique<SessionFixture>();
        fx->window->setCloseTabHandler([this](const std::optional<QString> &key) { closedTabs << key.value_or(QStringLiteral("(selected)")); });
    }
    void startCase()
    {
        CoreTestApi::instance().reset();
        closedTabs.clear();
        root = std::make_unique<QWidget>();
        root->resize(900, 700);
        root->show();
        fx->window->rootOverlay().setOverlay(root.get());
        session = fx->makeSession();
    }
    void endCase()
    {
        session.reset();
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};
