#include "Commands.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // Qt's own poll loop: a request costs fewer wake-ups than through the glib main loop.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("duzuzuda-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DUZUZUDA_VERSION));
    return dz::server::runCommand(QCoreApplication::arguments());
}
