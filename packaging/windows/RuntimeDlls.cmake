# Which DLLs Windows programs load, from the imports of their files (objdump -p), and which of those
# Windows itself provides. The install step gathers the DLLs with it and scripts/package-windows checks
# the finished package with it, so a DLL the package lacks fails the package, not a customer's start.
# (CMake 3.25's file(GET_RUNTIME_DEPENDENCIES) reads no imports from a Linux objdump, and it looks for a
# DLL under its lower-case name, which a Linux file system does not find.)

# Also read by install scripts and cmake -P, which start with old policies; functions keep the policies
# they were defined under.
cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)

# Windows' own DLLs are those mingw-w64 has an import library for (libkernel32.a, libdwmapi.a, ...),
# and API sets; a compiler's C or C++ runtime is not, though mingw-w64 can link it.
function(telvarix_system_dll name system_libs out)
  string(TOLOWER "${name}" lower)
  string(REGEX REPLACE "\\.dll$" "" stem "${lower}")
  if(stem MATCHES "^(api|ext)-ms-")
    set(${out} TRUE PARENT_SCOPE)
  elseif(stem MATCHES "^(msvc[pr][0-9]+d?|vcruntime[0-9]+d?|ucrtbased)$")
    set(${out} FALSE PARENT_SCOPE)
  elseif(EXISTS "${system_libs}/lib${stem}.a")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The names of the DLLs a PE file imports.
function(telvarix_dll_imports file objdump out)
  # objdump translates its headings: read them in its own words.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C "${objdump}" -p "${file}" OUTPUT_VARIABLE text
                  ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${file}: ${error}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${text}")
  list(TRANSFORM lines REPLACE "^DLL Name: *" "")
  list(TRANSFORM lines STRIP)
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# telvarix_runtime_dlls(RESOLVED <var> MISSING <var> OBJDUMP <objdump> SYSTEM_LIBS <mingw lib folder>
#                       FILES <executables and plugins> DIRECTORIES <folders>)
# RESOLVED: every DLL in DIRECTORIES that the files load, directly or through another DLL; the first
# folder holding a name wins, as Windows would load it from there. Names compare ignoring case.
# MISSING: the names of those found nowhere that Windows does not provide either.
function(telvarix_runtime_dlls)
  cmake_parse_arguments(arg "" "RESOLVED;MISSING;OBJDUMP;SYSTEM_LIBS" "FILES;DIRECTORIES" ${ARGN})
  set(known)
  foreach(dir IN LISTS arg_DIRECTORIES)
    file(GLOB found LIST_DIRECTORIES false "${dir}/*.dll" "${dir}/*.DLL")
    foreach(path IN LISTS found)
      get_filename_component(name "${path}" NAME)
      string(TOLOWER "${name}" lower)
      if(NOT lower IN_LIST known)
        list(APPEND known "${lower}")
        set("path_${lower}" "${path}")
      endif()
    endforeach()
  endforeach()

  set(queue ${arg_FILES})
  set(seen)
  set(resolved)
  set(missing)
  while(queue)
    list(POP_FRONT queue file)
    telvarix_dll_imports("${file}" "${arg_OBJDUMP}" imports)
    foreach(name IN LISTS imports)
      string(TOLOWER "${name}" lower)
      if(lower IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${lower}")
      telvarix_system_dll("${name}" "${arg_SYSTEM_LIBS}" system)
      if(system)
        continue()
      elseif(lower IN_LIST known)
        list(APPEND resolved "${path_${lower}}")
        list(APPEND queue "${path_${lower}}")
      else()
        list(APPEND missing "${name}")
      endif()
    endforeach()
  endwhile()
  set(${arg_RESOLVED} "${resolved}" PARENT_SCOPE)
  set(${arg_MISSING} "${missing}" PARENT_SCOPE)
endfunction()

cmake_policy(POP)
