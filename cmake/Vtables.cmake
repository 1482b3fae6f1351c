# Vtable slots bound inside their library. A library's vtables name the functions their classes inherit from
# another library (a plug-in's actions: the engine's TZCAction methods and virtual thunks, in every vtable and
# construction vtable; everyone's: __cxa_pure_virtual), and each slot was a symbol the dynamic loader looked up
# at every start: 109,000 in the file plug-in, 137,000 in the .NET tool plug-in. The build's binder
# (cmake/VtableThunks.cpp) gives each such function one hidden thunk in the library that jumps through the
# global offset table, and --wrap points the library's references at it: the slots become packed relative
# relocations and the loader looks each function up once.
#
#   lumacron_bind_vtables(TARGET OBJECTS_OF target...)
#
# OBJECTS_OF names the targets whose objects TARGET links whole (an object library, archives linked whole).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(LUMACRON_BIND_VTABLES ON)
  add_executable(lumacron.VtableThunks "${CMAKE_CURRENT_LIST_DIR}/VtableThunks.cpp")
  # A tool of the build, run at every link of the libraries it serves: without the sanitizers.
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options lumacron.VtableThunks ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "sanitize")
      set_target_properties(lumacron.VtableThunks PROPERTIES ${property} "${options}")
    endif()
  endforeach()
else()
  set(LUMACRON_BIND_VTABLES OFF)
endif()

function(lumacron_bind_vtables target)
  cmake_parse_arguments(ARG "" "" "OBJECTS_OF" ${ARGN})
  if(NOT LUMACRON_BIND_VTABLES)
    return()
  endif()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}.vtables")
  set(objects)
  foreach(t IN LISTS ARG_OBJECTS_OF)
    list(APPEND objects "$<TARGET_OBJECTS:${t}>")
  endforeach()
  file(GENERATE OUTPUT "${dir}/objects.txt" CONTENT "$<JOIN:${objects},\n>\n")
  add_custom_command(OUTPUT "${dir}/thunks.cpp" "${dir}/wrap.rsp"
    COMMAND lumacron.VtableThunks "${dir}/objects.txt" "${dir}/thunks.cpp" "${dir}/wrap.rsp"
    DEPENDS lumacron.VtableThunks "${dir}/objects.txt" ${objects}
    COMMENT "Binding the vtable slots of ${target}")
  target_sources(${target} PRIVATE "${dir}/thunks.cpp")
  set_source_files_properties("${dir}/thunks.cpp" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
    SKIP_PRECOMPILE_HEADERS ON)
  target_link_options(${target} PRIVATE "@${dir}/wrap.rsp")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${dir}/wrap.rsp")
endfunction()
