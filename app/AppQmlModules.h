#pragma once

#include <QtQml/qqmlextensionplugin.h>

// The screens' QML modules are static plugins; a program that loads qml/Main.qml imports every one of them.
#define DZ_IMPORT_APP_QML_MODULES()                                                                                    \
    Q_IMPORT_QML_PLUGIN(DuzuzudaPlugin)                                                                                \
    Q_IMPORT_QML_PLUGIN(Duzuzuda_UiPlugin)                                                                             \
    Q_IMPORT_QML_PLUGIN(Duzuzuda_ScreensPlugin)                                                                        \
    Q_IMPORT_QML_PLUGIN(Duzuzuda_RemindersPlugin)                                                                      \
    Q_IMPORT_QML_PLUGIN(Duzuzuda_AccountScreensPlugin)                                                                 \
    Q_IMPORT_QML_PLUGIN(Duzuzuda_SessionPlugin)
