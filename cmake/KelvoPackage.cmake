# The installed package: Kelvo::kelvo for all libraries, the CMake package
# files for find_package(Kelvo) and kelvo.pc for pkg-config.

add_library(kelvo INTERFACE)
target_link_libraries(kelvo INTERFACE kelvo_component kelvo_firebird kelvo_postgresql)
add_library(Kelvo::kelvo ALIAS kelvo)
install(TARGETS kelvo EXPORT KelvoTargets)

install(EXPORT KelvoTargets NAMESPACE Kelvo:: DESTINATION ${KELVO_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KelvoConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/KelvoConfig.cmake
                              INSTALL_DESTINATION ${KELVO_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KelvoConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KelvoConfig.cmake ${PROJECT_BINARY_DIR}/KelvoConfigVersion.cmake
        DESTINATION ${KELVO_CMAKEDIR})

# pkg-config: the libraries from the top of the chain down, as a linker
# wants them; they were defined bottom up.
get_property(kelvo_libraries GLOBAL PROPERTY KELVO_LIBRARIES)
list(REVERSE kelvo_libraries)
set(KELVO_PC_LIBS "")
foreach(library IN LISTS kelvo_libraries)
  get_target_property(type ${library} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    string(APPEND KELVO_PC_LIBS " -l${library}")
  endif()
endforeach()
set(KELVO_PC_SYSTEM_LIBS "${CMAKE_DL_LIBS}")
list(TRANSFORM KELVO_PC_SYSTEM_LIBS PREPEND "-l")
list(APPEND KELVO_PC_SYSTEM_LIBS -pthread)
list(JOIN KELVO_PC_SYSTEM_LIBS " " KELVO_PC_SYSTEM_LIBS)
if(KELVO_SANITIZER_FLAGS)
  list(JOIN KELVO_SANITIZER_FLAGS " " flags)
  string(APPEND KELVO_PC_LIBS " ${flags}")
endif()
# ICU (KCollation) comes through its own pkg-config modules.
set(KELVO_PC_ICU "icu-i18n icu-uc")
if(BUILD_SHARED_LIBS)
  set(KELVO_PC_LIBS_PRIVATE "${KELVO_PC_SYSTEM_LIBS}")
  set(KELVO_PC_REQUIRES "")
  set(KELVO_PC_REQUIRES_PRIVATE "${KELVO_PC_ICU}")
else()
  # A static library brings its own dependencies along.
  string(APPEND KELVO_PC_LIBS " ${KELVO_PC_SYSTEM_LIBS}")
  set(KELVO_PC_LIBS_PRIVATE "")
  set(KELVO_PC_REQUIRES "${KELVO_PC_ICU}")
  set(KELVO_PC_REQUIRES_PRIVATE "")
endif()
file(RELATIVE_PATH KELVO_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kelvo.pc.in ${PROJECT_BINARY_DIR}/kelvo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kelvo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
