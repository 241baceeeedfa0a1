// One process of the deep-link receiver test: `link_receiver_process DATA_DIR [LINK]`.
// Prints "owner", "handed-over" or "failed"; unless it handed over, it adds its handler when
// a line "add" arrives on standard input and prints "link <address>" for each link delivered.
#include "platform/system/LocalLinkReceiver.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    dz::LocalLinkReceiver receiver;
    const auto link = dz::LocalLinkReceiver::linkArgument(args.mid(1));
    const auto started = receiver.start(args[0], link);
    const char *said = started == dz::LocalLinkReceiver::Start::Owner ? "owner"
        : started == dz::LocalLinkReceiver::Start::HandedOver         ? "handed-over"
                                                                      : "failed";
    std::printf("%s\n", said);
    std::fflush(stdout);
    if (started == dz::LocalLinkReceiver::Start::HandedOver)
        return 0;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            app.quit();
            return;
        }
        if (qstrncmp(line, "add", 3) == 0)
            receiver.addHandler([](const QString &l) {
                std::printf("link %s\n", qPrintable(l));
                std::fflush(stdout);
            });
    });
    return app.exec();
}
