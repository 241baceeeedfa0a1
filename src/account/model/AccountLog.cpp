/*
 * Defines the account code's log category; debug messages are off by default.
 */
#include "AccountLog.h"

Q_LOGGING_CATEGORY(lcAccount, "duzuzuda.account", QtInfoMsg)
