# Installation into the usual Linux folders (GNUInstallDirs) and the Debian package (CPack):
# the executable, its desktop entry, the icons in the hicolor sizes and the AppStream metainfo.
include(GNUInstallDirs)

set(VELMORA_APP_ID org.velmora.Velmora)

if(TARGET velmora)
  install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(NOT WIN32)
  set(_linux ${PROJECT_SOURCE_DIR}/packaging/linux)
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
endif()

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_CONTACT "The Velmora developers <velmora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "A small shaped window, kept above the others, in which snow falls on a night sky.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# Dependencies as dpkg-shlibdeps finds them in the executable.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform plugin Qt loads at run time, which no library link reveals, and the face that
# stands in for the About dialog's Japanese font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-mincho")
include(CPack)
