/*
 * Defines the screens' logging category, with debug messages off by default.
 */
#include "ScreensLog.h"

Q_LOGGING_CATEGORY(lcScreens, "duzuzuda.screens", QtInfoMsg)
