/*
 * Defines the connection log category, with debug messages off by default.
 */
#include "ConnectionLog.h"

Q_LOGGING_CATEGORY(lcConnection, "duzuzuda.connection", QtInfoMsg)
