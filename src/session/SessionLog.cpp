/*
 * Defines the session's logging category; debug messages are off by default.
 */
#include "SessionLog.h"

Q_LOGGING_CATEGORY(lcSession, "duzuzuda.session", QtInfoMsg)
