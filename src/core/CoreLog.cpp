/*
 * Defines the core logging category; by default, debug messages are off.
 */
#include "CoreLog.h"

Q_LOGGING_CATEGORY(lcCore, "duzuzuda.core", QtInfoMsg)
