# Shared compile policy: every target links telvarix_policy. The root is taken from this file's
# place, so the fuzz project (its own CMake project) can include it and build the same libraries.
get_filename_component(TELVARIX_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
add_library(telvarix_policy INTERFACE)
target_compile_features(telvarix_policy INTERFACE cxx_std_20)
target_compile_definitions(telvarix_policy INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  TELVARIX_SOURCE_DIR="${TELVARIX_ROOT}")
if(MSVC)
  target_compile_options(telvarix_policy INTERFACE /utf-8 /W4)
else()
  target_compile_options(telvarix_policy INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endif()
target_include_directories(telvarix_policy INTERFACE ${TELVARIX_ROOT})

set(CMAKE_AUTOMOC ON)

# Sanitizers are switched on for the whole tree by the asan preset.
option(TELVARIX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TELVARIX_SANITIZE)
  target_compile_options(telvarix_policy INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(telvarix_policy INTERFACE -fsanitize=address,undefined)
endif()

# Adds a core library folder: add_core_library(name SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(add_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC telvarix_policy Qt6::Core ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()
