# Installs Maqam as a desktop application and packages it for Debian.
#
#   cmake --install build --prefix P     P/bin/maqam, P/share/maqam/, menu entry, icon, ...
#   cd build && cpack -G DEB             maqam_<version>_<arch>.deb, installed under /usr
#
# The program reads its files from the working directory, so the desktop entry
# starts it in the folder that holds them. That folder is written into the
# entry (and the man page) when they are installed, from the prefix in use then.

include(GNUInstallDirs)

set(MAQAM_APP_ID org.maqam.Maqam)

# The files the program reads at run time from its working directory. They are
# installed side by side into share/maqam; add any new one to this list.
list(APPEND MAQAM_RUNTIME_FILES ${CMAKE_CURRENT_SOURCE_DIR}/assets/piano.wav)

set(maqam_packaging ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(maqam_pkgdatadir ${CMAKE_INSTALL_DATADIR}/maqam)

install(TARGETS maqam RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MAQAM_RUNTIME_FILES} DESTINATION ${maqam_pkgdatadir})
# The intonation presets, a folder each (assets/intonation/make-presets.py wrote them).
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/assets/intonation/arab
                  ${CMAKE_CURRENT_SOURCE_DIR}/assets/intonation/turkish
                  ${CMAKE_CURRENT_SOURCE_DIR}/assets/intonation/equal
        DESTINATION ${maqam_pkgdatadir}/intonation)
# The maqam library.
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/assets/maqamat/ DESTINATION ${maqam_pkgdatadir}/maqamat
        FILES_MATCHING PATTERN "*.maqamat" PATTERN "*.md")
install(FILES ${maqam_packaging}/${MAQAM_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${maqam_packaging}/${MAQAM_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The notices of what ships: the program's licence, and in the copyright file
# (Debian's machine-readable format) the sample's and the font's as well.
# The font is compiled into the program; its licence travels with it. The
# format's own first line is taken from the copyright file of dpkg, which
# every Debian system has.
file(STRINGS /usr/share/doc/dpkg/copyright MAQAM_COPYRIGHT_FORMAT
     REGEX "^Format: .*copyright-format/1.0/?$" LIMIT_COUNT 1)
if(NOT MAQAM_COPYRIGHT_FORMAT)
  message(WARNING "No copyright format line found in dpkg's copyright file")
endif()
configure_file(${maqam_packaging}/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
              ${CMAKE_CURRENT_BINARY_DIR}/copyright
              ${CMAKE_CURRENT_SOURCE_DIR}/assets/fonts/LICENSE-DejaVu.txt
              ${CMAKE_CURRENT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The desktop entry and the man page name installed paths. They are filled in
# at install time, when the prefix is final (--prefix, or the package's /usr),
# in a scratch folder of their own per destination so that two installs at
# once do not mix.
install(CODE "
  set(MAQAM_VERSION \"${PROJECT_VERSION}\")
  set(MAQAM_INSTALL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(MAQAM_INSTALL_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
  set(MAQAM_INSTALL_PKGDATADIR \"\${CMAKE_INSTALL_PREFIX}/${maqam_pkgdatadir}\")
  string(MD5 destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(generated \"${CMAKE_CURRENT_BINARY_DIR}/packaging/\${destination}\")
  configure_file(\"${maqam_packaging}/${MAQAM_APP_ID}.desktop.in\"
                 \"\${generated}/${MAQAM_APP_ID}.desktop\" @ONLY)
  configure_file(\"${maqam_packaging}/maqam.1.in\" \"\${generated}/maqam.1\" @ONLY)
  file(INSTALL \"\${generated}/${MAQAM_APP_ID}.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  file(INSTALL \"\${generated}/maqam.1\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
  file(REMOVE_RECURSE \"\${generated}\")
")

# Debian package: the runtime libraries it needs come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME maqam)
set(CPACK_PACKAGE_VENDOR "The Maqam developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keyboard instrument for Arabic maqam scales, quarter tones included")
set(CPACK_PACKAGE_DESCRIPTION
    "The 26 letter keys of the computer keyboard play 26 successive tones of
the current maqam, about three and a half octaves; the digit keys 1 to 8
choose among eight maqamat (Rast, Ajam, Sigah, Bayat, Kurd, Hijaz, Saba,
Nahawand). Every note is one piano recording played back faster or slower,
so quarter tones sound at their true pitch.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Maqam developers <maqam@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The General MIDI SoundFont the SoundFont voices use unless told otherwise.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fluid-soundfont-gm")
include(CPack)
