# libcurl and libzip bring two dozen libraries (Kerberos, LDAP, GnuTLS, SSH, OpenSSL's libcrypto, ...)
# whose loading was most of what a start cost beyond Qt's own. On Linux they are loaded on first use
# (soap/OnDemandLibrary.h): a library that calls one links an INTERFACE target carrying its headers only,
# and <NAME>_SONAME says which file to load. Elsewhere the target links the library itself.
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(TELVARIX_ON_DEMAND ON)
else()
  set(TELVARIX_ON_DEMAND OFF)
endif()

# telvarix_on_demand(<target> <imported target> <library file> <soname variable>)
function(telvarix_on_demand target imported file soname_var)
  add_library(${target} INTERFACE)
  if(NOT TELVARIX_ON_DEMAND)
    target_link_libraries(${target} INTERFACE ${imported})
    return()
  endif()
  # The soname the program was built against (libcurl.so.4), not the unversioned development link.
  get_filename_component(real ${file} REALPATH)
  get_filename_component(name ${real} NAME)
  string(REGEX MATCH "^lib[^.]+\\.so\\.[0-9]+" soname ${name})
  if(NOT soname)
    message(FATAL_ERROR "Cannot tell the soname of ${real}")
  endif()
  set(${soname_var} ${soname} PARENT_SCOPE)
  target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${imported},INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(${target} INTERFACE ${CMAKE_DL_LIBS})
endfunction()

get_target_property(_telvarix_curl_file CURL::libcurl LOCATION)
telvarix_on_demand(telvarix_curl CURL::libcurl ${_telvarix_curl_file} TELVARIX_CURL_SONAME)
list(GET LIBZIP_LINK_LIBRARIES 0 _telvarix_zip_file)
telvarix_on_demand(telvarix_zip PkgConfig::LIBZIP ${_telvarix_zip_file} TELVARIX_ZIP_SONAME)
