/*
 * Defines the screen flow's logging category; by default, debug messages are off.
 */
#include "FlowLog.h"

Q_LOGGING_CATEGORY(lcFlow, "duzuzuda.flow", QtInfoMsg)
