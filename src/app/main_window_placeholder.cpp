/*
 * Builds a small start page in its constructor and wires it to sessions. The buttons and the
 * Return key all end in one local lambda, which reads the typed ID at that moment and starts a
 * coroutine around connect with the options of the chosen session kind. The ID entry is also
 * shared through the window's registry, which does not own it, so the registration is undone when
 * the entry dies.
 */
#include "app/main_window_placeholder.h"

#include "common/connect.h"
#include "common/formatter.h"
#include "common/translate.h"
#include "models/native_model.h"
#include "tessavon_impl.h"
#include "utils/debug_log.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

MainWindowPlaceholder::MainWindowPlaceholder(WindowContext &window, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mainWindowContent"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(window.platformFFI().hasFfiBind() ? window.platformFFI().ffiBind().mainGetAppNameSync() : QString());
    title->setObjectName(QStringLiteral("appName"));
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPointSize(font.pointSize() + 6);
    title->setFont(font);
    layout->addWidget(title);
    layout->addWidget(new QLabel(translate(window, QStringLiteral("Control Remote Desktop"))));

    auto *entry = new QLineEdit;
    entry->setObjectName(QStringLiteral("remoteIdField"));
    entry->setPlaceholderText(translate(window, QStringLiteral("Enter Remote ID")));
    IDTextInputFormatter::attach(entry);
    // connect shows the ID it opens in the entry.
    window.registry().putUnowned<QLineEdit>(entry);
    // A destroyed entry must be taken out of the registry, or a later lookup would give a dangling
    // pointer. The comparison keeps this from removing another entry registered since. The pointer
    // is only compared, as the line edit is already torn down when destroyed is emitted.
    QPointer<WindowContext> owner(&window);
    QObject::connect(entry, &QObject::destroyed, &window, [owner, entry] {
        if (owner && owner->registry().tryFind<QLineEdit>().get() == entry)
            owner->registry().remove<QLineEdit>();
    });
    layout->addWidget(entry);

    auto *buttons = new QHBoxLayout;
    auto *remote = new QPushButton(translate(window, QStringLiteral("Connect")));
    remote->setObjectName(QStringLiteral("connectButton"));
    auto *files = new QPushButton(translate(window, QStringLiteral("Transfer file")));
    files->setObjectName(QStringLiteral("fileTransferButton"));
    auto *ports = new QPushButton(translate(window, QStringLiteral("TCP tunneling")));
    ports->setObjectName(QStringLiteral("portForwardButton"));
    buttons->addWidget(files);
    buttons->addWidget(ports);
    buttons->addStretch();
    buttons->addWidget(remote);
    layout->addLayout(buttons);
    layout->addStretch();

    QPointer<WindowContext> context(&window);
    QPointer<QWidget> self(this);
    auto open = [context, self, entry](ConnectOptions options) {
        if (!context)
            return;
        // Captures nothing and takes everything by value: the coroutine can still be suspended
        // when this lambda object is gone, and parameters live in its frame where captures would
        // not. The caller drops the task, so an exception has to be caught here to be seen.
        auto run = [](QPointer<WindowContext> ctx, QPointer<QWidget> view, QString id, ConnectOptions opts) -> QCoro::Task<void> {
            try {
                co_await ::connect(ctx, view, id, opts);
            } catch (const std::exception &e) {
                debugPrint(QString::fromLatin1("Failed to connect: ") + QString::fromUtf8(e.what()));
            }
        };
        run(context, self, entry->text(), options);
    };
    QObject::connect(remote, &QPushButton::clicked, this, [open] { open({}); });
    QObject::connect(entry, &QLineEdit::returnPressed, this, [open] { open({}); });
    QObject::connect(files, &QPushButton::clicked, this, [open] {
        ConnectOptions options;
        options.isFileTransfer = true;
        open(options);
    });
    QObject::connect(ports, &QPushButton::clicked, this, [open] {
        ConnectOptions options;
        options.isTcpTunneling = true;
        open(options);
    });
}
