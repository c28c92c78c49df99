# Layered build of the library: see the top-level CMakeLists.txt.
#
#   zentrav_layer(<name> DIRS <folders> [FILES <sources>] [HEADERS <headers>]
#                 [EXCLUDE <sources>] [PUBLIC_HEADERS <folders>])
# adds the object library zentrav_layer_<name> of the *.cpp files in DIRS and
# their subfolders (less EXCLUDE and less files an earlier layer took) plus
# FILES, compiled against the include view of this layer: a folder under the
# build folder that holds links to the folders of this layer and the layers
# before it, and to HEADERS (single headers a layer shares with all above
# it). Layers are declared bottom first. Every layer but the first is also
# linked as a shared library with the layers below and --no-undefined.
#
#   zentrav_layer_objects(<var> <layer>)   objects of <layer> and all below
#   zentrav_use_layer_view(<target> <layer>) compile <target> against the view
#   zentrav_link_layers(<target> <layer>)  link the objects of <layer> and below

set_property(GLOBAL PROPERTY ZENTRAV_LAYERS "")
set_property(GLOBAL PROPERTY ZENTRAV_VIEW_DIRS "")
set_property(GLOBAL PROPERTY ZENTRAV_VIEW_HEADERS "")
set_property(GLOBAL PROPERTY ZENTRAV_VIEW_PUBLIC "")
set_property(GLOBAL PROPERTY ZENTRAV_CLAIMED_SOURCES "")

function(zentrav_layer name)
  cmake_parse_arguments(L "" "" "DIRS;FILES;HEADERS;EXCLUDE;PUBLIC_HEADERS" ${ARGN})
  get_property(layers GLOBAL PROPERTY ZENTRAV_LAYERS)
  get_property(claimed GLOBAL PROPERTY ZENTRAV_CLAIMED_SOURCES)

  set(sources)
  foreach(dir IN LISTS L_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(f IN LISTS L_EXCLUDE claimed)
    list(REMOVE_ITEM sources ${f})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  foreach(f IN LISTS L_FILES)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/${f})
    list(APPEND claimed ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  set_property(GLOBAL PROPERTY ZENTRAV_CLAIMED_SOURCES "${claimed}")

  # The view: every folder and shared header of this layer and those below.
  set_property(GLOBAL APPEND PROPERTY ZENTRAV_VIEW_DIRS ${L_DIRS})
  set_property(GLOBAL APPEND PROPERTY ZENTRAV_VIEW_HEADERS ${L_HEADERS})
  foreach(dir IN LISTS L_PUBLIC_HEADERS)
    set_property(GLOBAL APPEND PROPERTY ZENTRAV_VIEW_PUBLIC ${CMAKE_SOURCE_DIR}/${dir})
  endforeach()
  get_property(view_dirs GLOBAL PROPERTY ZENTRAV_VIEW_DIRS)
  get_property(view_headers GLOBAL PROPERTY ZENTRAV_VIEW_HEADERS)
  set(view ${CMAKE_BINARY_DIR}/layer_views/${name})
  file(REMOVE_RECURSE ${view})
  foreach(dir IN LISTS view_dirs)
    get_filename_component(parent ${view}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${view}/${dir} SYMBOLIC)
  endforeach()
  foreach(header IN LISTS view_headers)
    if(NOT EXISTS ${view}/${header})  # its whole folder may be linked already
      get_filename_component(parent ${view}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${header} ${view}/${header} SYMBOLIC)
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY ZENTRAV_VIEW_OF_${name} ${view})
  get_property(public GLOBAL PROPERTY ZENTRAV_VIEW_PUBLIC)
  set_property(GLOBAL PROPERTY ZENTRAV_PUBLIC_OF_${name} "${public}")

  if(NOT sources)  # a layer whose code is still to come
    file(WRITE ${CMAKE_BINARY_DIR}/layer_views/${name}_empty.cpp "// no sources in this layer yet\n")
    set(sources ${CMAKE_BINARY_DIR}/layer_views/${name}_empty.cpp)
  endif()
  add_library(zentrav_layer_${name} OBJECT ${sources})
  target_compile_definitions(zentrav_layer_${name} PRIVATE ZENTRAV_BUILDING_LIBRARY)
  list(APPEND layers ${name})
  set_property(GLOBAL PROPERTY ZENTRAV_LAYERS "${layers}")
  zentrav_use_layer_view(zentrav_layer_${name} ${name})

  # The link check: this layer with those below, nothing undefined.
  zentrav_layer_objects(objects ${name})
  add_library(zentrav_layer_check_${name} SHARED ${objects})
  target_link_libraries(zentrav_layer_check_${name} PRIVATE ${CMAKE_DL_LIBS})
  target_link_options(zentrav_layer_check_${name} PRIVATE "-Wl,--no-undefined")
  set_target_properties(zentrav_layer_check_${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layer_checks)
endfunction()

function(zentrav_layer_objects var layer)
  get_property(layers GLOBAL PROPERTY ZENTRAV_LAYERS)
  set(objects)
  foreach(l IN LISTS layers)
    list(APPEND objects $<TARGET_OBJECTS:zentrav_layer_${l}>)
    if(l STREQUAL layer)
      set(${var} ${objects} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no layer named ${layer}")
endfunction()

function(zentrav_use_layer_view target layer)
  get_property(view GLOBAL PROPERTY ZENTRAV_VIEW_OF_${layer})
  get_property(public GLOBAL PROPERTY ZENTRAV_PUBLIC_OF_${layer})
  if(NOT view)
    message(FATAL_ERROR "no layer named ${layer}")
  endif()
  target_include_directories(${target} PRIVATE ${view} ${public})
endfunction()

function(zentrav_link_layers target layer)
  zentrav_layer_objects(objects ${layer})
  target_sources(${target} PRIVATE ${objects})
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
