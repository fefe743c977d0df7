# The built-in webcam backgrounds: copied into "backgrounds/" beside the programs (build/bin), the
# test programs (build/tests) and the benchmarks (build/bench), where GetBackgroundsFolder() looks.
set(VELNOR_BACKGROUNDS
  beach_1_full.jpg beach_2_full.jpg dev_desk_full.jpg duck_1_full.jpg duck_2_full.jpg
  duck_3_full.jpg futuristic_room_1_full.jpg futuristic_room_2_full.jpg
  futuristic_room_3_full.jpg lounge_full.jpg mountain_full.jpg office_full.jpg room_1_full.jpg
  room_2_full.jpg room_3_full.jpg room_4_full.jpg room_5_full.jpg room_6_full.jpg dusk_1_full.jpg
  meadow_1_full.jpg studio_1_full.jpg)

# velnor_add_backgrounds(<target>): building <target> puts the pictures in place.
function(velnor_add_backgrounds target)
  set(outputs "")
  foreach(folder ${CMAKE_BINARY_DIR}/bin/backgrounds ${CMAKE_BINARY_DIR}/tests/backgrounds
                 ${CMAKE_BINARY_DIR}/bench/backgrounds)
    foreach(name IN LISTS VELNOR_BACKGROUNDS)
      set(source ${PROJECT_SOURCE_DIR}/resources/backgrounds/${name})
      add_custom_command(OUTPUT ${folder}/${name}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${folder}/${name}
        DEPENDS ${source}
        COMMENT "Copying the background ${name}" VERBATIM)
      list(APPEND outputs ${folder}/${name})
    endforeach()
  endforeach()
  add_custom_target(${target}_pictures DEPENDS ${outputs})
  add_dependencies(${target} ${target}_pictures)
endfunction()
