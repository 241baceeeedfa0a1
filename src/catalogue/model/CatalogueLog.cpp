/*
 * Defines the catalogue's logging category, with debug messages off by default.
 */
#include "CatalogueLog.h"

Q_LOGGING_CATEGORY(lcCatalogue, "duzuzuda.catalogue", QtInfoMsg)
