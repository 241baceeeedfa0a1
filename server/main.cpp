#include "Commands.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("duzuzuda-server"));
    return dz::server::runCommand(QCoreApplication::arguments());
}
