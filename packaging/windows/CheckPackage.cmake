# Checks an unpacked Windows package: every DLL its program and plugins load is in it or is Windows'
# own, every DLL in it is loaded by something, and the plugins and translations the program needs are
# there. Exits non-zero, naming what is wrong, otherwise.
#   cmake -DFOLDER=<package root> -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DSYSTEM_LIBS=<mingw lib folder>
#         -P packaging/windows/CheckPackage.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/RuntimeDlls.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Contents.cmake)

foreach(var FOLDER OBJDUMP SYSTEM_LIBS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckPackage: -D${var}=... is required")
  endif()
endforeach()

set(problems)
foreach(file IN LISTS TELVARIX_PACKAGE_REQUIRED)
  if(NOT EXISTS "${FOLDER}/${file}")
    list(APPEND problems "missing ${file}")
  endif()
endforeach()

file(GLOB_RECURSE modules RELATIVE "${FOLDER}" "${FOLDER}/plugins/*.dll")
list(TRANSFORM modules PREPEND "${FOLDER}/")
# The package's own folder only: that is where Windows looks for what the program loads.
telvarix_runtime_dlls(RESOLVED resolved MISSING missing OBJDUMP "${OBJDUMP}" SYSTEM_LIBS "${SYSTEM_LIBS}"
  FILES "${FOLDER}/TelvarixReportSend.exe" ${modules} DIRECTORIES "${FOLDER}")
foreach(name IN LISTS missing)
  list(APPEND problems "${name} is loaded but not in the package")
endforeach()

file(GLOB shipped RELATIVE "${FOLDER}" "${FOLDER}/*.dll")
set(loaded)
foreach(path IN LISTS resolved)
  get_filename_component(name "${path}" NAME)
  list(APPEND loaded "${name}")
endforeach()
foreach(name IN LISTS shipped)
  if(NOT name IN_LIST loaded)
    list(APPEND problems "${name} is in the package but nothing loads it")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "CheckPackage: ${FOLDER}:\n  ${text}")
endif()
list(SORT shipped)
list(JOIN shipped " " text)
message(STATUS "CheckPackage: ${FOLDER}: ok: ${text}")
