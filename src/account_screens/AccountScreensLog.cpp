/*
 * Defines the account screens' log category; debug messages are off by default.
 */
#include "AccountScreensLog.h"

Q_LOGGING_CATEGORY(lcAccountScreens, "duzuzuda.account_screens", QtInfoMsg)
