# orvanel_embed_assets(<target> FRONTEND_DIR <dir>)
#
# A static library holding <dir> as the embedded asset table: the generator
# writes a data blob and a small source that links it in with .incbin. The
# blob is rebuilt whenever a file under <dir> is added, changed or removed.
function(orvanel_embed_assets target)
  cmake_parse_arguments(ARG "" "FRONTEND_DIR" "" ${ARGN})
  get_filename_component(ARG_FRONTEND_DIR "${ARG_FRONTEND_DIR}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  if(NOT IS_DIRECTORY "${ARG_FRONTEND_DIR}")
    message(FATAL_ERROR "Front-end directory not found: ${ARG_FRONTEND_DIR}")
  endif()

  file(GLOB_RECURSE frontend_files CONFIGURE_DEPENDS LIST_DIRECTORIES false
       "${ARG_FRONTEND_DIR}/*")
  list(SORT frontend_files)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  # Rewritten only when the list changes, so a removed file also triggers a rebuild.
  string(REPLACE ";" "\n" file_list "${frontend_files}")
  file(CONFIGURE OUTPUT "${out_dir}/frontend_files.txt" CONTENT "${file_list}\n" @ONLY)

  set(source "${out_dir}/embedded_assets.cpp")
  set(blob "${out_dir}/embedded_assets.bin")
  set(stamp "${out_dir}/embedded_assets.stamp")
  # The generator rewrites the source and the blob only when their bytes
  # change; as byproducts they are re-checked after the run (Ninja's restat),
  # so an unchanged front end rebuilds nothing downstream.
  add_custom_command(
    OUTPUT "${stamp}"
    BYPRODUCTS "${source}" "${blob}"
    COMMAND orvanel_asset_gen "${ARG_FRONTEND_DIR}" "${source}" "${blob}"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS orvanel_asset_gen "${out_dir}/frontend_files.txt" ${frontend_files}
    COMMENT "Embedding the front end from ${ARG_FRONTEND_DIR}"
    VERBATIM)

  # A target must ask for the stamp, or the generator never runs.
  add_custom_target(${target}_generate DEPENDS "${stamp}")
  add_library(${target} STATIC "${source}")
  add_dependencies(${target} ${target}_generate)
  target_link_libraries(${target} PUBLIC orvanel_assets)
endfunction()
