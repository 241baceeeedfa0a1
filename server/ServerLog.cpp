/*
 * Defines the server's logging category, which by default passes info messages and above.
 */
#include "ServerLog.h"

Q_LOGGING_CATEGORY(lcServer, "duzuzuda.server", QtInfoMsg)
