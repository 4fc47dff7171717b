# Takes back what `cmake --install` put under its prefix: every file of the install manifest,
# then every folder left empty by that, up to the prefix. The folders other programs share
# (bin, share and its applications, metainfo, man, icons and doc) stay.
#   cmake -DMANIFEST=FILE -DBINDIR=bin -DDATADIR=share -DMANDIR=share/man
#         -P uninstall.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "no ${MANIFEST}: nothing was installed from this build tree")
endif()
file(STRINGS "${MANIFEST}" files)

# The prefix, from where the game went.
set(prefix "")
foreach(f ${files})
  if(f MATCHES "^(.*)/${BINDIR}/plenor$")
    set(prefix "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(prefix STREQUAL "")
  message(FATAL_ERROR "${MANIFEST} names no ${BINDIR}/plenor: not an installation of the game")
endif()
set(shared "${prefix}" "${prefix}/${BINDIR}" "${prefix}/games" "${prefix}/${DATADIR}"
  "${prefix}/${DATADIR}/applications" "${prefix}/${DATADIR}/metainfo" "${prefix}/${MANDIR}"
  "${prefix}/${DATADIR}/icons" "${prefix}/${DATADIR}/doc")

set(folders "")
foreach(f ${files})
  if(EXISTS "${f}" OR IS_SYMLINK "${f}")
    message(STATUS "Removing ${f}")
    file(REMOVE "${f}")
  endif()
  get_filename_component(folder "${f}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)
# Deepest first, so that a folder's empty children are gone before it is looked at.
list(SORT folders ORDER DESCENDING)
foreach(folder ${folders})
  while(IS_DIRECTORY "${folder}" AND NOT folder IN_LIST shared)
    string(FIND "${folder}" "${prefix}/" under)
    if(NOT under EQUAL 0)
      break()
    endif()
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(left)
      break()
    endif()
    message(STATUS "Removing ${folder}/")
    file(REMOVE_RECURSE "${folder}")  # empty, as just seen
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
