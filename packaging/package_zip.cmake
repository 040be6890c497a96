# Run by CPack after it has made the ZIP (CPACK_POST_BUILD_SCRIPTS): writes that ZIP anew from the
# same staged files so that the same sources always give the same bytes. CPack's own ZIP (CMake's
# archive code) records each file's status-change time, which no one can set, and takes the files
# in the folder's order. Here every entry has the time CPACK_LEDGRA_EPOCH, fixed permissions, a
# sorted place and no extra fields (Info-ZIP's zip -X; -D: no folder entries).
set(top ${CPACK_TOPLEVEL_DIRECTORY})
set(folder ${CPACK_PACKAGE_FILE_NAME})
list(LENGTH CPACK_PACKAGE_FILES package_count)
if(NOT package_count EQUAL 1 OR NOT IS_DIRECTORY "${top}/${folder}")
  message(FATAL_ERROR "expected one package made from ${top}/${folder}, got: ${CPACK_PACKAGE_FILES}")
endif()
set(zip_file ${CPACK_PACKAGE_FILES})

file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${top}" "${top}/${folder}/*")
list(SORT entries)
set(entry_list "")
foreach(entry IN LISTS entries)
  if(entry MATCHES "\\.exe$")
    file(CHMOD "${top}/${entry}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${top}/${entry}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  string(APPEND entry_list "${entry}\n")
endforeach()
file(WRITE "${top}/${folder}.entries" "${entry_list}")

execute_process(COMMAND touch -d "@${CPACK_LEDGRA_EPOCH}" ${entries} WORKING_DIRECTORY "${top}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not set the times of the files in ${top}/${folder}")
endif()
file(REMOVE "${zip_file}")
# A ZIP entry's time is local time: UTC here, whatever the machine's zone.
set(ENV{TZ} UTC)
execute_process(COMMAND zip -X -D -q -9 "${zip_file}" -@ INPUT_FILE "${top}/${folder}.entries"
                WORKING_DIRECTORY "${top}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zip could not write ${zip_file} (status ${status}); it comes with Debian's "
                      "package zip (scripts/install-windows-packages.sh)")
endif()
