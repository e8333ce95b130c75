# The release this tree is: KV7_VERSION, its version, and KV7_RELEASE_DATE,
# its day (YYYY-MM-DD), which the plug-in, kv7-render, the metainfo and the
# manual pages take. Read before project(), which takes the version. They are
# the upstream tree's own (a tarball without debian/ builds); a release
# changes them here, and debian/changelog's newest entry then packages this
# version (X.Y.Z-N), which the configure checks where debian/ is there.
set(KV7_VERSION 1.0.0)
set(KV7_RELEASE_DATE 2027-01-04)

set(kv7_changelog "${CMAKE_CURRENT_LIST_DIR}/../debian/changelog")
if(EXISTS "${kv7_changelog}")
    file(STRINGS "${kv7_changelog}" kv7_heading LIMIT_COUNT 1)
    if(NOT kv7_heading MATCHES "^kv7-fuzz \\(([0-9]+:)?([^-)]+)(-[^)]*)?\\) ")
        message(FATAL_ERROR "debian/changelog starts with '${kv7_heading}', not a kv7-fuzz entry")
    endif()
    if(NOT CMAKE_MATCH_2 STREQUAL KV7_VERSION)
        message(FATAL_ERROR "debian/changelog's newest entry packages ${CMAKE_MATCH_2}, this tree is "
                            "${KV7_VERSION} (cmake/Release.cmake): add its entry for ${KV7_VERSION}")
    endif()
endif()
