# Installation into the usual Linux folders (GNUInstallDirs): the executable, its desktop
# entry, the icons in the hicolor sizes, the AppStream metainfo, the manual page and the
# licence. debian/ makes the Debian package of it (dpkg-buildpackage); on Windows, CPack makes
# the ZIP download.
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

  # Compressed as Debian wants it, without a name or time stamp so that builds agree.
  add_custom_command(OUTPUT ${_gen}/velmora.6.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen}
                     COMMAND gzip -9 -n -c ${_linux}/velmora.6 > ${_gen}/velmora.6.gz
                     DEPENDS ${_linux}/velmora.6 VERBATIM)
  add_custom_target(velmora_docs ALL DEPENDS ${_gen}/velmora.6.gz)
  install(FILES ${_gen}/velmora.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  # The licence, in Debian's machine-readable form.
  install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

if(WIN32)
  set(CPACK_PACKAGE_NAME velmora)
  set(CPACK_PACKAGE_VENDOR "The Velmora developers")
  set(CPACK_PACKAGE_CONTACT "${VELMORA_CONTACT}")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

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
  # Every file in the ZIP dated at the release, not at the build, so that two builds give the
  # same archive (cmake/ReleaseTimes.cmake): the date of debian/changelog's last entry.
  file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog _trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" _released "${_trailer}")
  execute_process(COMMAND date -u -d "${_released}" +%s OUTPUT_VARIABLE CPACK_VELMORA_EPOCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0 OR NOT CPACK_VELMORA_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no release date in debian/changelog: [${_trailer}]")
  endif()
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/ReleaseTimes.cmake)
  include(CPack)
endif()
