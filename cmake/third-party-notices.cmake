# velnor_third_party_notices(<output> PACKAGES <package>...): writes an HTML page of the Debian
# copyright files of the packages the program is linked with, each under its package's name, for
# the about page's ":/text/third_party_license". A package without its copyright file is left
# out with a warning: the notices then lack it, the build goes on.
function(velnor_third_party_notices output)
  cmake_parse_arguments(ARG "" "" "PACKAGES" ${ARGN})
  set(html "<html><body>")
  foreach(package IN LISTS ARG_PACKAGES)
    set(file /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${file})
      message(WARNING "third-party notices: ${file} is missing, ${package} is left out")
      continue()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(APPEND html "<h3>${package}</h3><pre style=\"white-space:pre-wrap\">${text}</pre>")
  endforeach()
  string(APPEND html "</body></html>\n")
  # Written beside and copied only when it changed, so a new configure rebuilds nothing.
  file(WRITE ${output}.new "${html}")
  configure_file(${output}.new ${output} COPYONLY)
endfunction()
