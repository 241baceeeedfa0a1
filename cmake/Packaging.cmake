# Debian packages by CPack (`tools/package`, or `cpack -G DEB` in a build directory):
#   duzuzuda               the app, duzuzuda-cli, the desktop entry, icon, AppStream metainfo and
#                          the systemd user timer (everything installed without a component)
#   duzuzuda-server        the account-and-catalogue server
#   duzuzuda-demo-content  the demo catalogue and, when they were made, its pictures and audio
# Run-time libraries are found by dpkg-shlibdeps; what is loaded by name at run time (QML
# modules, Qt plugins, fonts) is listed here.
include(GNUInstallDirs)

set(DUZUZUDA_PACKAGE_MAINTAINER "The Duzuzuda developers <packages@duzuzuda.org>" CACHE STRING
    "Maintainer field of the Debian packages")
option(DUZUZUDA_PACKAGE_DEMO "Build the duzuzuda-demo-content package too" ON)
set(DUZUZUDA_DEMO_MEDIA_DIR ${PROJECT_SOURCE_DIR}/content/demo/media CACHE PATH
    "the demo pictures and audio that the demo package carries (tools/gen-demo-content makes them)")

set(dz_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(dz_doc ${CMAKE_INSTALL_DATADIR}/doc)

install(FILES ${dz_packaging}/org.duzuzuda.Duzuzuda.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(TARGETS duzuzuda-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/server/deploy/duzuzuda-server.service ${PROJECT_SOURCE_DIR}/server/deploy/nginx.conf
        DESTINATION ${dz_doc}/duzuzuda-server/examples COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/server/README.md DESTINATION ${dz_doc}/duzuzuda-server COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/content/demo/catalogue.json DESTINATION ${CMAKE_INSTALL_DATADIR}/duzuzuda/demo COMPONENT demo)
install(DIRECTORY ${DUZUZUDA_DEMO_MEDIA_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/duzuzuda/demo/media COMPONENT demo
        OPTIONAL FILES_MATCHING PATTERN "*.jpg" PATTERN "*.png" PATTERN "*.mp3")

# Every package carries the copyright file and a changelog (gzip -n: no time stamp inside).
find_program(DZ_GZIP gzip REQUIRED)
set(dz_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${dz_changelog}
  COMMAND ${DZ_GZIP} -9nc ${dz_packaging}/changelog > ${dz_changelog}
  DEPENDS ${dz_packaging}/changelog VERBATIM)
add_custom_target(dz_package_changelog ALL DEPENDS ${dz_changelog})
foreach(pair "Unspecified;duzuzuda" "server;duzuzuda-server" "demo;duzuzuda-demo-content")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${dz_packaging}/copyright ${dz_changelog} DESTINATION ${dz_doc}/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duzuzuda)
set(CPACK_PACKAGE_VENDOR "The Duzuzuda developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DUZUZUDA_PACKAGE_MAINTAINER})
# Installed into /usr with DESTDIR, so files that name the prefix (the timer's service) name /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified server)
if(DUZUZUDA_PACKAGE_DEMO)
  list(APPEND CPACK_COMPONENTS_ALL demo)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DUZUZUDA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://duzuzuda.org/)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME duzuzuda)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_UNSPECIFIED_DESCRIPTION "guided meditations with music, streaks and reminders
Duzuzuda plays guided meditations: a spoken voice in step with looping
background music, or music alone for a chosen length. It keeps favourites,
offline downloads and statistics on the device and shows a daily reminder.

This package holds the app, its desktop entry and the command-line front
end duzuzuda-cli.")
string(JOIN ", " dz_app_depends
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-window
  qml6-module-qtquick-layouts qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qt-labs-settings qml6-module-qt5compat-graphicaleffects qt6-qpa-plugins
  fonts-inter fonts-font-awesome ca-certificates)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS ${dz_app_depends})
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS "xdg-utils, gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SUGGESTS "duzuzuda-server")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME duzuzuda-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "account and catalogue server for Duzuzuda
The server of the Duzuzuda meditation app: accounts, favourites, password
reset mails, the catalogue with its versions and patches, and the content
files. It keeps its data in SQLite or PostgreSQL.")
# libcurl4: loaded by the mail delivery when it first sends, so the shared-library scan misses it.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite, libcurl4")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "duzuzuda-demo-content")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME duzuzuda-demo-content)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_DEMO_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_DEMO_DESCRIPTION "demo catalogue for the Duzuzuda server
A small catalogue of guided meditations and background music with its
pictures and audio, to publish with duzuzuda-server (see
/usr/share/doc/duzuzuda-demo-content/README).")
install(FILES ${PROJECT_SOURCE_DIR}/content/README.md RENAME README DESTINATION ${dz_doc}/duzuzuda-demo-content COMPONENT demo)

include(CPack)
