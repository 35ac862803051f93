# Run by CPack after it made the ZIP: writes the archive again so that it does not depend on
# when or where it was built. Each file gets the release's time (SOURCE_DATE_EPOCH when the
# builder sets it, else the date of debian/changelog's last entry, see VelmoraPackaging.cmake)
# and a fixed mode; the names go in sorted order; `zip -X` leaves out the extra fields in
# which CPack's archiver keeps each file's inode change time, owner and group.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  set(_epoch ${CPACK_VELMORA_EPOCH})
endif()
foreach(_zip IN LISTS CPACK_PACKAGE_FILES)
  set(_dir ${_zip}.files)
  file(REMOVE_RECURSE ${_dir})
  file(ARCHIVE_EXTRACT INPUT ${_zip} DESTINATION ${_dir})
  file(GLOB_RECURSE _names LIST_DIRECTORIES false RELATIVE ${_dir} ${_dir}/*)
  list(SORT _names)
  foreach(_name IN LISTS _names)
    if(_name MATCHES "\\.exe$")
      file(CHMOD ${_dir}/${_name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD ${_dir}/${_name} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
  file(REMOVE ${_zip})
  # DOS times are local times: UTC, whatever the builder's zone.
  execute_process(COMMAND touch -d @${_epoch} ${_names} WORKING_DIRECTORY ${_dir}
                  RESULT_VARIABLE _touched)
  execute_process(COMMAND env TZ=UTC zip -X -D -q -9 ${_zip} ${_names}
                  WORKING_DIRECTORY ${_dir} RESULT_VARIABLE _zipped)
  file(REMOVE_RECURSE ${_dir})
  if(NOT _touched EQUAL 0 OR NOT _zipped EQUAL 0)
    message(FATAL_ERROR "could not write ${_zip} again (touch: ${_touched}, zip: ${_zipped})")
  endif()
endforeach()
