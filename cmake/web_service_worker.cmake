# Writes OUT/sw.js from TEMPLATE: the list of the page's files, and a version that changes with
# any of them. Run with cmake -P.
file(GLOB_RECURSE files RELATIVE "${OUT}" "${OUT}/*")
# The publisher's settings.json is read fresh at each start, never from the copy.
list(REMOVE_ITEM files sw.js settings.json)
list(FILTER files EXCLUDE REGEX "(^|/)\\.")
list(SORT files)
set(hashes "")
set(quoted "'./'")
foreach(f ${files})
  file(SHA256 "${OUT}/${f}" h)
  string(APPEND hashes "${h} ${f}\n")
  string(APPEND quoted ", '${f}'")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING "${version}" 0 16 PLENOR_WEB_VERSION)
set(PLENOR_WEB_FILES "${quoted}")
configure_file("${TEMPLATE}" "${OUT}/sw.js" @ONLY)
