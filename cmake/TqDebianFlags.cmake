# Debian's build flags, from dpkg-buildflags as a Debian package build takes them: fortified
# functions (_FORTIFY_SOURCE), the stack protector, format checks, read-only relocations and
# immediate binding (hardening=+all). Only for optimised builds (fortification needs the
# optimiser) and not for the sanitizer or fuzz builds, which bring their own instrumentation.
# The optimisation and debug levels stay the build type's.
option(TQ_DPKG_BUILDFLAGS "Add the compiler and linker flags of dpkg-buildflags" ON)
find_program(TQ_DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags)
if(TQ_DPKG_BUILDFLAGS AND TQ_DPKG_BUILDFLAGS_PROGRAM AND NOT TQ_SANITIZE AND NOT TQ_FUZZ
   AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
  function(tq_dpkg_buildflags kind out)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${TQ_DPKG_BUILDFLAGS_PROGRAM} --get ${kind}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      set(flags "")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O[0-9s]?|g)$")
    set(${out} ${flags} PARENT_SCOPE)
  endfunction()
  tq_dpkg_buildflags(CPPFLAGS cppflags)
  tq_dpkg_buildflags(CXXFLAGS cxxflags)
  tq_dpkg_buildflags(LDFLAGS ldflags)
  # CFLAGS are CXXFLAGS for the few C sources (the same words in every Debian release).
  add_compile_options(${cppflags} ${cxxflags})
  add_link_options(${ldflags})
  message(STATUS "dpkg-buildflags: ${cppflags} ${cxxflags} ${ldflags}")
endif()
