# Build step of one embedded segmentation model: copies MODEL to COPY only when it has the pinned
# DIGEST, so that a file changed after configure is never embedded; an unchanged copy keeps its
# time, so nothing is compiled again.
# cmake -DMODEL=<file> -DDIGEST=<sha256> -DCOPY=<file> -P check-segmentation-model.cmake
if(NOT EXISTS "${MODEL}")
  file(REMOVE "${COPY}")
  message(FATAL_ERROR "${MODEL} is missing: run scripts/install-deps, then build again")
endif()
file(SHA256 "${MODEL}" actual)
if(NOT actual STREQUAL DIGEST)
  file(REMOVE "${COPY}")
  message(FATAL_ERROR "${MODEL} does not have its pinned digest (expected ${DIGEST}, found "
    "${actual}): refusing to embed it; run scripts/install-deps")
endif()
if(EXISTS "${COPY}")
  file(SHA256 "${COPY}" present)
  if(present STREQUAL DIGEST)
    return()
  endif()
endif()
# Copied under a temporary name, checked again and moved into place: a file changing while it
# is copied is never embedded.
file(COPY_FILE "${MODEL}" "${COPY}.part")
file(SHA256 "${COPY}.part" copied)
if(NOT copied STREQUAL DIGEST)
  file(REMOVE "${COPY}.part")
  message(FATAL_ERROR "${MODEL} changed while it was copied: refusing to embed it")
endif()
file(RENAME "${COPY}.part" "${COPY}")
