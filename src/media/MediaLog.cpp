/*
 * Defines the media log category, which drops debug messages by default.
 */
#include "MediaLog.h"

Q_LOGGING_CATEGORY(lcMedia, "duzuzuda.media", QtInfoMsg)
