# The person-segmentation models: scripts/install-deps fetches them into a cache folder outside
# the work tree; the build embeds them when they are there with their pinned digests, checked
# again by the build step that copies them for embedding (a file changed after configure fails
# the build).
if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(velnor_cache_home "$ENV{XDG_CACHE_HOME}")
else()
  set(velnor_cache_home "$ENV{HOME}/.cache")
endif()
set(VELNOR_SEGMENTATION_MODELS_DIR "${velnor_cache_home}/velnor/segmentation-models" CACHE PATH
  "Folder of selfie_segmentation.tflite and selfie_segmentation_landscape.tflite (scripts/install-deps fills it)")

# velnor_embed_segmentation_models(<target> <source>): defines the model files for <source>,
# or leaves the target without models ("no segmentation available" at run time).
function(velnor_embed_segmentation_models target source)
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${VELNOR_SEGMENTATION_MODELS_DIR}" NORMALIZE inside)
  if(inside)
    message(FATAL_ERROR "VELNOR_SEGMENTATION_MODELS_DIR must lie outside the work tree")
  endif()
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/segmentation-models.sha256 lines)
  set(copies "")
  set(checks "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9a-f]+)  (.+)$" matched "${line}")
    set(digest ${CMAKE_MATCH_1})
    set(file "${VELNOR_SEGMENTATION_MODELS_DIR}/${CMAKE_MATCH_2}")
    if(NOT EXISTS "${file}")
      message(WARNING "${file} is missing: the build has no person segmentation (run scripts/install-deps)")
      return()
    endif()
    file(SHA256 "${file}" actual)
    if(NOT actual STREQUAL digest)
      message(WARNING "${file} does not have its pinned digest: the build has no person segmentation")
      return()
    endif()
    set(copy "${CMAKE_CURRENT_BINARY_DIR}/checked-models/${CMAKE_MATCH_2}")
    # Run at every build, not only when a time stamp says so: a file put back with an old
    # time is checked too.
    list(APPEND checks COMMAND ${CMAKE_COMMAND} -DMODEL=${file} -DDIGEST=${digest} -DCOPY=${copy}
      -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check-segmentation-model.cmake)
    list(APPEND copies "${copy}")
  endforeach()
  file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/checked-models")
  add_custom_target(${target}_checked_models ${checks} BYPRODUCTS ${copies}
    COMMENT "Checking the segmentation models' digests")
  add_dependencies(${target} ${target}_checked_models)
  list(GET copies 0 square)
  list(GET copies 1 landscape)
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
    "VELNOR_SQUARE_MODEL_FILE=\"${square}\"" "VELNOR_LANDSCAPE_MODEL_FILE=\"${landscape}\"")
  set_property(SOURCE ${source} APPEND PROPERTY OBJECT_DEPENDS ${copies})
endfunction()
