# Each subsystem folder becomes one static library made of every source file
# below it, so adding a file never needs a build-file edit.
function(kestrin_library name dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c")
  if(NOT _sources)
    return()
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
  # The fuzz targets link every library made here.
  set_property(GLOBAL APPEND PROPERTY KESTRIN_LIBRARIES ${name})
endfunction()
