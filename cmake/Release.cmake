# The release this tree is, as its changelog's newest entry gives it:
# KV7_VERSION (its upstream version, without a Debian revision) and
# KV7_RELEASE_DATE (its day, YYYY-MM-DD). Read before project(), which takes
# the version.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../debian/changelog" kv7_changelog)
list(GET kv7_changelog 0 kv7_heading)
if(NOT kv7_heading MATCHES "^kv7-fuzz \\(([0-9]+:)?([0-9]+\\.[0-9]+\\.[0-9]+)(-[^)]*)?\\) ")
    message(FATAL_ERROR "debian/changelog starts with '${kv7_heading}', not a kv7-fuzz X.Y.Z entry")
endif()
set(KV7_VERSION "${CMAKE_MATCH_2}")

# The entry's trailer line, " -- Name <address>  Day, DD Mon YYYY HH:MM:SS +ZZZZ".
foreach(line IN LISTS kv7_changelog)
    if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        set(kv7_day "${CMAKE_MATCH_1}")
        set(kv7_year "${CMAKE_MATCH_3}")
        set(kv7_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
        list(FIND kv7_months "${CMAKE_MATCH_2}" kv7_month)
        math(EXPR kv7_month "${kv7_month} + 1")
        break()
    endif()
endforeach()
if(NOT kv7_month OR kv7_month LESS 1)
    message(FATAL_ERROR "debian/changelog's newest entry has no trailer line with its date")
endif()
string(LENGTH "${kv7_day}" kv7_length)
if(kv7_length EQUAL 1)
    set(kv7_day "0${kv7_day}")
endif()
if(kv7_month LESS 10)
    set(kv7_month "0${kv7_month}")
endif()
set(KV7_RELEASE_DATE "${kv7_year}-${kv7_month}-${kv7_day}")
