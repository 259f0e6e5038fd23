# The Debian package: one .deb of everything installed, made by `cpack -G DEB`
# in the build folder (./package does it all).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gravexmerak)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "GravexMerak developers")
set(CPACK_PACKAGE_CONTACT "GravexMerak developers <gravexmerak@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "communication tester for Merak industrial scales")
set(CPACK_PACKAGE_HOMEPAGE_URL ${GRAVEX_URL_PROJETO})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only what the install rules name: no folder of the build tree.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
# The long description under the summary; CPack indents it and turns the
# empty line into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tools for the technicians who install Merak scales: see at a glance
whether a scale answers and what it weighs, locally through the scale
library libGravex.so (serial ports or a simulated scale) or on another
computer through the remote scale service IBalanca (SOAP 1.1 over HTTP).

GravexMerak is the tester window; TesteGravex and TesteGravexPorta try
the scale library by hand; gravex reads a scale from a shell;
gravex-service offers a scale on the network (systemd unit included, not
enabled); gravex-scale-emulator is a scale on a pseudo-terminal.")
# Dependencies from the libraries the programs link; libGravex.so is found
# in the private folder, where the test tools' run path points.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# (relative to the staging folder dpkg-shlibdeps runs in)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${GRAVEX_PASTA_PRIVADA})
# Maintainer scripts of our own, for the service's unit (see each one); with
# them CPack writes no ldconfig calls of its own, which libGravex.so, in a
# folder ldconfig does not read, never needed.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Added to what dpkg-shlibdeps finds: the windows cannot open without Qt's
# platform plugin, which libqt6gui6 only recommends.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# GravexMerak shows Portuguese texts in these faces or their stand-ins, and
# Qt's own texts of the windows (an edit field's menu) from Qt's catalogs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, qt6-translations-l10n")

set(CPACK_RPM_PACKAGE_LICENSE ${GRAVEX_SPDX_LICENSE})
include(CPack)
