# Built-in resources for FindResource(name, type).
#
#   velmox_embed_resources(<target>
#     RESOURCE <name> <type> <file>
#     [RESOURCE <name> <type> <file> ...])
#
# Generates, at build time, a source file holding the files' bytes and
# registering them under their names and types, and adds it to <target>
# (an executable or a test; the registration runs at start-up). The target
# must link velmox_kit.
#
#   velmox_zip_folder(OUTPUT <zip> FOLDER <dir> [PASSWORD <text>])
#
# Packs a folder into a zip archive at build time (traditional encryption
# with PASSWORD), for skin packages; the archive can then be embedded.

set(VELMOX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_resource.cmake CACHE INTERNAL "")

function(velmox_embed_resources target)
  set(args ${ARGN})
  set(names)
  set(types)
  set(files)
  list(LENGTH args count)
  set(i 0)
  while(i LESS count)
    list(GET args ${i} keyword)
    if(NOT keyword STREQUAL "RESOURCE")
      message(FATAL_ERROR "velmox_embed_resources: expected RESOURCE, got ${keyword}")
    endif()
    math(EXPR n "${i} + 1")
    math(EXPR t "${i} + 2")
    math(EXPR f "${i} + 3")
    list(GET args ${n} name)
    list(GET args ${t} type)
    list(GET args ${f} file)
    get_filename_component(file ${file} ABSOLUTE)
    list(APPEND names ${name})
    list(APPEND types ${type})
    list(APPEND files ${file})
    math(EXPR i "${i} + 4")
  endwhile()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  string(REPLACE ";" "|" names_arg "${names}")
  string(REPLACE ";" "|" types_arg "${types}")
  string(REPLACE ";" "|" files_arg "${files}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} "-DNAMES=${names_arg}" "-DTYPES=${types_arg}" "-DFILES=${files_arg}"
            -DPREFIX=velmox_res_${target} -DOUTPUT=${output} -P ${VELMOX_EMBED_SCRIPT}
    DEPENDS ${files} ${VELMOX_EMBED_SCRIPT}
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  # The bytes are read by the assembler: recompile when a file changes (the
  # generated source also carries each file's hash, for compiler caches).
  set_source_files_properties(${output} PROPERTIES OBJECT_DEPENDS "${files}")
  target_sources(${target} PRIVATE ${output})
endfunction()

function(velmox_zip_folder)
  cmake_parse_arguments(ARG "" "OUTPUT;FOLDER;PASSWORD" "" ${ARGN})
  get_filename_component(folder ${ARG_FOLDER} ABSOLUTE)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${folder}/*)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND velmox_zip_tool ${ARG_OUTPUT} ${folder} "${ARG_PASSWORD}"
    DEPENDS velmox_zip_tool ${inputs}
    COMMENT "Packing ${folder}"
    VERBATIM)
endfunction()
