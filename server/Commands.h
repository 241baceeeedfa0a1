#pragma once
#include <QStringList>

namespace dz::server {

// The command line of duzuzuda-server: serve, publish, outbox, help. Returns the exit code.
int runCommand(const QStringList &arguments);

} // namespace dz::server
