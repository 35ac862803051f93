# Hardened and reproducible binaries, as Debian builds its own packages: position-independent
# executables, a stack protector, fortified libc calls, read-only relocations bound at start
# (Linux), and no build folder or link time inside the files. A distribution that passes its own
# flags (dpkg-buildflags) keeps them: what they already say is not said twice.
option(VELMORA_HARDENING "Build hardened executables" ON)

# The flags the builder gave, in which we look for what is said already.
string(TOUPPER "${CMAKE_BUILD_TYPE}" _velmora_type)
set(_velmora_given "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_velmora_type}} $ENV{CPPFLAGS}")
set(_velmora_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
set(_velmora_release $<CONFIG:Release,MinSizeRel>)

if(VELMORA_HARDENING AND NOT MSVC AND NOT VELMORA_SANITIZE AND NOT VELMORA_FUZZ)
  if(NOT _velmora_given MATCHES "-fstack-protector")
    add_compile_options(-fstack-protector-strong)
  endif()
  # glibc and mingw-w64 check buffer sizes only in optimised code and warn without it.
  if(NOT _velmora_given MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions($<${_velmora_optimised}:_FORTIFY_SOURCE=2>)
  endif()
  if(WIN32)
    # The checks' runtime is libssp. Linked in from its archive, after each program's own
    # objects, so that no program needs libssp-0.dll beside it and velmora.exe stays one file
    # that needs only the system's DLLs; the driver's own -lssp then finds nothing left to add.
    add_link_options(-fstack-protector-strong)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libssp.a
                    OUTPUT_VARIABLE _velmora_libssp OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${_velmora_libssp}" AND EXISTS "${_velmora_libssp}")
      link_libraries(${_velmora_libssp})
    endif()
    # Address space layout randomisation above 4 GB and no code in data pages (binutils sets
    # them by default today; said here so that an older linker does too).
    add_link_options(-Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
  else()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
  endif()
endif()

if(NOT MSVC)
  # The same bytes from any folder: file names in the binary relative to the source tree.
  add_compile_options($<${_velmora_release}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>)
  if(WIN32)
    # No link time in the PE header.
    add_link_options(-Wl,--no-insert-timestamp)
  endif()
endif()
