/*
 * Defines the reminders' log category, with debug messages off by default.
 */
#include "RemindersLog.h"

Q_LOGGING_CATEGORY(lcReminders, "duzuzuda.reminders", QtInfoMsg)
