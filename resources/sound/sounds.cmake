# The interface sounds, made with sox at build time (repeatable: -R, no dither: -D). Each entry:
# name, then sox's output options and effects.
set(VELNOR_SOUNDS
  "alert|-r 44100 -c 2 -b 16|synth 0.45 sine 880 sine 887 fade 0.01 0.45 0.2 pad 0 0.15 repeat 17 trim 0 10.7 vol 0.4"
  "chat|-r 48000 -c 2 -b 16|synth 0.512 sine 1318.5 sine 1320 fade 0.005 0.512 0.4 vol 0.4"
  "spotlight_left|-r 44100 -c 2 -b 16|synth 1.5 pluck 523.25 pluck 523.25 fade 0 1.5 1.2 vol 0.5"
  "spotlight_right|-r 44100 -c 2 -b 16|synth 1.4 pluck 659.25 pluck 659.25 fade 0 1.4 1.1 vol 0.5"
  "hold_music|-r 22050 -c 1 -b 16|synth 34 sine 220 sine 277.18 remix - tremolo 0.25 60 vol 0.3")

# velnor_add_sounds(<target>): makes the WAV files and compiles them into <target> as the resource
# bundle "sound" (":/sound/<name>"), pulled in with Q_INIT_RESOURCE(sound).
function(velnor_add_sounds target)
  find_program(SOX_PROGRAM sox REQUIRED)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/sound)
  set(qrc ${out}/sound.qrc)
  set(files "")
  set(entries "")
  foreach(sound IN LISTS VELNOR_SOUNDS)
    string(REPLACE "|" ";" parts "${sound}")
    list(GET parts 0 name)
    list(GET parts 1 format)
    list(GET parts 2 effects)
    separate_arguments(format UNIX_COMMAND "${format}")
    separate_arguments(effects UNIX_COMMAND "${effects}")
    add_custom_command(OUTPUT ${out}/${name}.wav
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${SOX_PROGRAM} -R -D -n ${format} ${out}/${name}.wav ${effects}
      DEPENDS ${PROJECT_SOURCE_DIR}/resources/sound/sounds.cmake
      COMMENT "Making the sound ${name}" VERBATIM)
    list(APPEND files ${out}/${name}.wav)
    string(APPEND entries "    <file alias=\"${name}\">${name}.wav</file>\n")
  endforeach()
  file(WRITE ${qrc}.in "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/sound\">\n${entries}  </qresource>\n</RCC>\n")
  configure_file(${qrc}.in ${qrc} COPYONLY)
  set(cpp ${out}/qrc_sound.cpp)
  add_custom_command(OUTPUT ${cpp}
    COMMAND Qt6::rcc --name sound -o ${cpp} ${qrc}
    DEPENDS ${qrc} ${files}
    WORKING_DIRECTORY ${out}
    COMMENT "Compiling the sound resources" VERBATIM)
  set_source_files_properties(${cpp} PROPERTIES SKIP_AUTOGEN ON GENERATED ON)
  target_sources(${target} PRIVATE ${cpp})
endfunction()
