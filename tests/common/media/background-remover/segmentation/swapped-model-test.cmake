# A model file swapped after configure fails the next build with a clear message, and a build
# with the pinned files embeds them. Builds a one-file project with the project's embedding
# step. cmake -DSOURCE_DIR=<repo> -DMODELS_DIR=<folder with the models> -DWORK=<scratch folder>
#   -DGENERATOR=<generator> -P swapped-model-test.cmake
file(STRINGS ${SOURCE_DIR}/cmake/segmentation-models.sha256 lines)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9a-f]+)  (.+)$" matched "${line}")
  if(NOT EXISTS "${MODELS_DIR}/${CMAKE_MATCH_2}")
    message("SKIP: ${MODELS_DIR}/${CMAKE_MATCH_2} is not installed")
    return()
  endif()
  list(APPEND names ${CMAKE_MATCH_2})
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/models ${WORK}/project)
foreach(name IN LISTS names)
  file(COPY_FILE ${MODELS_DIR}/${name} ${WORK}/models/${name})
endforeach()
file(WRITE ${WORK}/project/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(swapped_model CXX)
set(CMAKE_CXX_STANDARD 20)
set(VELNOR_SEGMENTATION_MODELS_DIR ${WORK}/models)
include(${SOURCE_DIR}/cmake/segmentation-models.cmake)
add_library(models STATIC
  ${SOURCE_DIR}/src/common/media/background-remover/segmentation/embedded-models.cpp)
target_include_directories(models PRIVATE ${SOURCE_DIR}/src)
velnor_embed_segmentation_models(models
  ${SOURCE_DIR}/src/common/media/background-remover/segmentation/embedded-models.cpp)
")

execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/build -G ${GENERATOR}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR out MATCHES "no person segmentation")
  message(FATAL_ERROR "configure failed or left the models out:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the build with the pinned models failed:\n${out}")
endif()

# Swapped after configure, with its old time put back so that no time stamp gives it away.
list(GET names 0 swapped)
file(TIMESTAMP ${WORK}/models/${swapped} stamp "%Y%m%d%H%M.%S")
file(APPEND ${WORK}/models/${swapped} "swapped")
execute_process(COMMAND touch -t ${stamp} ${WORK}/models/${swapped})
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "the build embedded a swapped model:\n${out}")
endif()
# CMake wraps long messages: compare with the white space folded.
string(REGEX REPLACE "[ \n]+" " " flat "${out}")
if(NOT flat MATCHES "${swapped} does not have its pinned digest")
  message(FATAL_ERROR "the failed build does not say why:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
