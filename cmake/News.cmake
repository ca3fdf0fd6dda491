# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
# NEWS.md, the one place of the releases: the project's version, the AppStream
# <releases> and the Debian package's changelog are all made from it here.
# A release is a heading "## <version> (<YYYY-MM-DD>)" followed by a list of
# items ("- " starts one, lines indented by two blanks continue it).

# corvane_read_news(<file>): sets in the caller
#   CORVANE_NEWS_VERSIONS          the versions, newest first
#   CORVANE_NEWS_DATE_<version>    a version's date
#   CORVANE_NEWS_LINES_<version>   its items' lines as written, each item's first
#                                  line starting with "- "; in them ";", "[" and
#                                  "]", which CMake's lists read, stand as
#                                  <semicolon>, <open> and <close>
#                                  (_corvane_news_text gives them back)
function(corvane_read_news file)
    file(READ ${file} text)
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "[" "<open>" text "${text}")
    string(REPLACE "]" "<close>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(versions "")
    set(version "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
            set(version ${CMAKE_MATCH_1})
            list(APPEND versions ${version})
            set(CORVANE_NEWS_DATE_${version} ${CMAKE_MATCH_2} PARENT_SCOPE)
            set(release_lines_${version} "")
        elseif(line MATCHES "^#")
            if(version)
                message(FATAL_ERROR "${file}: a heading that is not \"## <version> (<date>)\": ${line}")
            endif()
        elseif(version AND line MATCHES "^(- |  )")
            list(APPEND release_lines_${version} "${line}")
        elseif(version AND NOT line STREQUAL "")
            message(FATAL_ERROR "${file}: a line that is neither an item nor its continuation: ${line}")
        endif()
    endforeach()
    if(NOT versions)
        message(FATAL_ERROR "${file} names no release")
    endif()
    foreach(version IN LISTS versions)
        if(NOT release_lines_${version})
            message(FATAL_ERROR "${file}: release ${version} says nothing of what changed")
        endif()
        set(CORVANE_NEWS_LINES_${version} "${release_lines_${version}}" PARENT_SCOPE)
    endforeach()
    set(CORVANE_NEWS_VERSIONS "${versions}" PARENT_SCOPE)
endfunction()

# _corvane_news_text(<variable>): the characters of NEWS.md given back, once
# the text is no longer read as a list.
macro(_corvane_news_text variable)
    string(REPLACE "<semicolon>" ";" ${variable} "${${variable}}")
    string(REPLACE "<open>" "[" ${variable} "${${variable}}")
    string(REPLACE "<close>" "]" ${variable} "${${variable}}")
endmacro()

# The items of a version, each on one line, without the leading "- " and the
# Markdown quotes (`), as a list.
function(_corvane_news_items version out)
    set(items "")
    set(item "")
    foreach(line IN LISTS CORVANE_NEWS_LINES_${version})
        if(line MATCHES "^- (.*)$")
            if(NOT item STREQUAL "")
                list(APPEND items "${item}")
            endif()
            set(item "${CMAKE_MATCH_1}")
        else()
            string(STRIP "${line}" line)
            string(APPEND item " ${line}")
        endif()
    endforeach()
    list(APPEND items "${item}")
    string(REPLACE "`" "" items "${items}")
    set(${out} "${items}" PARENT_SCOPE)
endfunction()

# corvane_appstream_releases(<out>): the <release> elements, newest first,
# indented for the AppStream file's <releases>.
function(corvane_appstream_releases out)
    set(xml "")
    foreach(version IN LISTS CORVANE_NEWS_VERSIONS)
        _corvane_news_items(${version} items)
        string(APPEND xml "    <release version=\"${version}\" date=\"${CORVANE_NEWS_DATE_${version}}\">\n"
                          "      <description>\n        <ul>\n")
        foreach(item IN LISTS items)
            string(REPLACE "&" "&amp;" item "${item}")
            string(REPLACE "<" "&lt;" item "${item}")
            string(REPLACE ">" "&gt;" item "${item}")
            string(APPEND xml "          <li>${item}</li>\n")
        endforeach()
        string(APPEND xml "        </ul>\n      </description>\n    </release>\n")
    endforeach()
    string(STRIP "${xml}" xml)
    string(REPLACE "&lt;semicolon&gt;" "<semicolon>" xml "${xml}")
    string(REPLACE "&lt;open&gt;" "<open>" xml "${xml}")
    string(REPLACE "&lt;close&gt;" "<close>" xml "${xml}")
    _corvane_news_text(xml)
    set(${out} "    ${xml}" PARENT_SCOPE)
endfunction()

# The RFC 5322 date that a Debian changelog's trailer carries, at noon UTC of
# the day: "Sun, 13 Dec 2026 12:00:00 +0000". The day of the week by
# Sakamoto's rule (0 is Sunday).
function(_corvane_changelog_date iso out)
    string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" matched "${iso}")
    set(year ${CMAKE_MATCH_1})
    math(EXPR month "${CMAKE_MATCH_2}")
    math(EXPR day "${CMAKE_MATCH_3}")
    set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    math(EXPR index "${month} - 1")
    list(GET offsets ${index} offset)
    set(y ${year})
    if(month LESS 3)
        math(EXPR y "${y} - 1")
    endif()
    math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
    set(weekdays Sun Mon Tue Wed Thu Fri Sat)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET weekdays ${weekday} weekday_name)
    list(GET months ${index} month_name)
    set(${out} "${weekday_name}, ${day} ${month_name} ${year} 12:00:00 +0000" PARENT_SCOPE)
endfunction()

# corvane_write_debian_changelog(<file> <package> <maintainer>): the package's
# changelog, one entry a release, each item's lines as NEWS.md wraps them.
function(corvane_write_debian_changelog file package maintainer)
    set(text "")
    foreach(version IN LISTS CORVANE_NEWS_VERSIONS)
        string(APPEND text "${package} (${version}) unstable<semicolon> urgency=medium\n\n")
        foreach(line IN LISTS CORVANE_NEWS_LINES_${version})
            string(REGEX REPLACE "^- " "* " line "${line}")
            string(REPLACE "`" "" line "${line}")
            string(APPEND text "  ${line}\n")
        endforeach()
        _corvane_changelog_date(${CORVANE_NEWS_DATE_${version}} date)
        string(APPEND text "\n -- ${maintainer}  ${date}\n\n")
    endforeach()
    string(REGEX REPLACE "\n\n$" "\n" text "${text}")
    _corvane_news_text(text)
    file(WRITE ${file} "${text}")
endfunction()
