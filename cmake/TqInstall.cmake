# Installed layout. The programs look for their own files beside themselves (the splash's
# customer picture, the step trace, error dump files): the program folder is the folder of
# /proc/self/exe. So the real binaries go to one private program folder, and bin/ holds
# relative symbolic links to them; the kernel resolves the link, and a program started as
# /usr/bin/lookupconfig still has /usr/lib/trelawneyquill as its program folder.
#
#   bin/<program>                        -> ../lib/trelawneyquill/<program>
#   lib/trelawneyquill/<program>         the binaries (usersplash.jpg goes here)
#   share/man/man1/<program>.1.gz        manual pages
#   share/applications, share/icons/hicolor   desktop entries and icons (packaging/)
include(GNUInstallDirs)

set(TQ_INSTALL_PROGRAMDIR "lib/trelawneyquill" CACHE STRING
  "Private program folder (relative to the prefix) that holds the binaries")

# tq_install_program(TARGET): the binary into the program folder, a link to it into bin/.
function(tq_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${TQ_INSTALL_PROGRAMDIR})
  file(RELATIVE_PATH relative /${CMAKE_INSTALL_BINDIR} /${TQ_INSTALL_PROGRAMDIR}/${target})
  set(link ${CMAKE_BINARY_DIR}/install-links/${target})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
  file(CREATE_LINK ${relative} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# tq_install_manpage(PAGE): a roff page of section 1 beside the sources, compressed the way
# Debian ships pages (gzip -9n: no name or time stamp, so the build is reproducible).
function(tq_install_manpage page)
  get_filename_component(name ${page} NAME)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${CMAKE_CURRENT_SOURCE_DIR}/${page} ${out}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${page}
    COMMENT "Compressing manual page ${name}" VERBATIM)
  add_custom_target(manpage_${name} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
