# Installation into the usual Linux folders (GNUInstallDirs) and the Debian package (CPack):
# the executable, its desktop entry, the icons in the hicolor sizes, the AppStream metainfo and
# the manual page; the package adds Debian's copyright file and changelog.
include(GNUInstallDirs)

set(VELMORA_APP_ID org.velmora.Velmora)
set(VELMORA_CONTACT "The Velmora developers <developers@velmora.org>")
# A desktop toy: Debian keeps games and toys in /usr/games (on the default PATH) and their
# manual pages in section 6.
set(VELMORA_INSTALL_GAMESDIR games CACHE STRING "Where the executable goes, below the prefix")

if(TARGET velmora)
  if(WIN32)
    install(TARGETS velmora RUNTIME DESTINATION .)
  else()
    install(TARGETS velmora RUNTIME DESTINATION ${VELMORA_INSTALL_GAMESDIR})
  endif()
endif()

if(NOT WIN32)
  set(_linux ${PROJECT_SOURCE_DIR}/packaging/linux)
  set(_gen ${PROJECT_BINARY_DIR}/packaging)
  install(FILES ${_linux}/${VELMORA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_linux}/${VELMORA_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # art/icons/velmora-<size>.png, whichever sizes have been drawn.
  file(GLOB _velmora_icons CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/art/icons/velmora-*.png)
  foreach(_icon IN LISTS _velmora_icons)
    get_filename_component(_stem ${_icon} NAME_WE)
    string(REGEX REPLACE "^velmora-" "" _size ${_stem})
    if(_size MATCHES "^[0-9]+$")
      install(FILES ${_icon}
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
              RENAME ${VELMORA_APP_ID}.png)
    endif()
  endforeach()

  # Compressed as Debian wants them, without a name or time stamp so that builds agree.
  set(_compressed)
  foreach(_pair "velmora.6;velmora.6.gz" "changelog.Debian;changelog.Debian.gz")
    list(GET _pair 0 _in)
    list(GET _pair 1 _out)
    add_custom_command(OUTPUT ${_gen}/${_out}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen}
                       COMMAND gzip -9 -n -c ${_linux}/${_in} > ${_gen}/${_out}
                       DEPENDS ${_linux}/${_in} VERBATIM)
    list(APPEND _compressed ${_gen}/${_out})
  endforeach()
  add_custom_target(velmora_docs ALL DEPENDS ${_compressed})
  install(FILES ${_gen}/velmora.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  # The licence, in Debian's machine-readable form.
  install(FILES ${_linux}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Only the package carries Debian's changelog and lintian's notes: `cmake --install` leaves
  # them out.
  install(FILES ${_gen}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${_linux}/lintian-overrides RENAME velmora
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_CONTACT "${VELMORA_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

if(WIN32)
  # The download for Windows: velmora.exe with the licence and a read-me, in one ZIP.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # The release link strips velmora.exe already: the archive holds the very file tested.
  set(CPACK_STRIP_FILES OFF)
  set(_win ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(_gen ${PROJECT_BINARY_DIR}/packaging)
  # Windows' own line ends, so that every editor shows the read-me as it is meant.
  configure_file(${_win}/README.txt.in ${_gen}/README.txt @ONLY NEWLINE_STYLE CRLF)
  add_custom_command(OUTPUT ${_gen}/wine-fonts.reg
                     COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/utf16le.sh ${_win}/wine-fonts.reg
                             ${_gen}/wine-fonts.reg
                     DEPENDS ${_win}/wine-fonts.reg ${PROJECT_SOURCE_DIR}/cmake/utf16le.sh VERBATIM)
  add_custom_target(velmora_docs ALL DEPENDS ${_gen}/wine-fonts.reg)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${_gen}/README.txt ${_gen}/wine-fonts.reg
          DESTINATION .)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
      "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "snow falling behind window panes on the desktop")
  # The extended description below the summary, wrapped to fit lintian's 80 columns.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Velmora shows one small window without a border, kept above the other
windows and cut to the outline of the glass panes of a window. Behind the
panes snowflakes drift down on a night sky and settle along the bottom edge;
the bars between the panes are holes through which the desktop shows.
.
A right click opens a menu (in Japanese) to choose one of six window
designs, the amount and the strength of the snow, and an effect: the window
fogging up or a winter landscape behind the snow. Dragging with the left
button moves the window; the choices and the position are kept for the next
start.")
  # Dependencies as dpkg-shlibdeps finds them in the executable.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # What no library link reveals: the platform plugin Qt loads at run time, and the faces of
  # the Japanese menu (Gothic) and of the About dialog's product name (Mincho).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "qt6-qpa-plugins, fonts-ipafont-gothic, fonts-ipafont-mincho")
  # Qt's Wayland plugin, for the native window on KDE Plasma, sway and the other desktops with
  # the layer shell; without it the program runs through XWayland there.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
endif()
include(CPack)
