/*
 * Defines the UI logging category, with debug messages off by default.
 */
#include "UiLog.h"

Q_LOGGING_CATEGORY(lcUi, "duzuzuda.ui", QtInfoMsg)
