# Each subsystem folder becomes one static library made of every source file
# below it, so adding a file never needs a build-file edit. A library made of
# several folders names them as a list ("a;b").
function(kestrin_library name dirs)
  set(_sources)
  foreach(dir ${dirs})
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp"
         "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c")
    # A folder named in KESTRIN_SEPARATE_FOLDERS makes a library of its own.
    foreach(_separate ${KESTRIN_SEPARATE_FOLDERS})
      if(NOT _separate STREQUAL dir AND _separate MATCHES "^${dir}/")
        list(FILTER _found EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${_separate}/")
      endif()
    endforeach()
    list(APPEND _sources ${_found})
  endforeach()
  if(NOT _sources)
    return()
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
  # The fuzz targets link every library made here.
  set_property(GLOBAL APPEND PROPERTY KESTRIN_LIBRARIES ${name})
endfunction()

# A loadable component: a shared library that exports only the four entry
# points of an in-process server, with the resource texts copied beside it, in
# bin/ of the build or in DIRECTORY, named OUTPUT_NAME when given.
function(kestrin_component name)
  cmake_parse_arguments(C "" "DIRECTORY;OUTPUT_NAME" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT C_DIRECTORY)
    set(C_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
  add_library(${name} SHARED ${C_SOURCES})
  if(C_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${C_OUTPUT_NAME})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${C_LIBRARIES})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${C_DIRECTORY}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/component.map)
  target_link_options(${name} PRIVATE
    "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/component.map")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/res ${C_DIRECTORY})
endfunction()

# A copy of a library made by kestrin_library, from the same sources, compiled with the
# given definition and linking the given libraries instead: the tests' copies carry what
# the product must not (the fault switches), and the product's libraries stay as they are.
function(kestrin_library_copy name original definition)
  get_target_property(_sources ${original} SOURCES)
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE ${definition})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()
