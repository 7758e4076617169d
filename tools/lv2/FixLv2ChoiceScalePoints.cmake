# JUCE 7.0.5 writes the scale points of a choice parameter in dsp.ttl with
# normalised values (0, 0.5, 1 for three choices), while the parameter's range,
# default and patch messages are plain (0 to 2): a host's menu would send 1 for
# "Fast", which the plug-in reads as "Medium". This rewrites the scale points of
# every parameter whose range is whole numbers with one point per step as the
# plain values min, min + 1, ... Running it again changes nothing.
#
#   cmake -DTTL=<bundle>/dsp.ttl -P FixLv2ChoiceScalePoints.cmake

if(NOT DEFINED TTL)
    message(FATAL_ERROR "FixLv2ChoiceScalePoints: TTL is not set")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/CountMatches.cmake")

file(READ "${TTL}" ttl)

set(fixed "")
set(rest "${ttl}")
set(separator "\n\n")

while(NOT rest STREQUAL "")
    string(FIND "${rest}" "${separator}" end)
    if(end EQUAL -1)
        set(block "${rest}")
        set(rest "")
    else()
        string(LENGTH "${separator}" separatorLength)
        math(EXPR next "${end} + ${separatorLength}")
        string(SUBSTRING "${rest}" 0 ${next} block)
        string(SUBSTRING "${rest}" ${next} -1 rest)
    endif()

    if(block MATCHES "a lv2:Parameter" AND block MATCHES "lv2:scalePoint"
       AND block MATCHES "lv2:minimum (-?[0-9]+)[ \t\r\n]")
        set(minimum "${CMAKE_MATCH_1}")
    else()
        set(minimum "")
    endif()

    if(NOT minimum STREQUAL "" AND block MATCHES "lv2:maximum (-?[0-9]+)[ \t\r\n]")
        set(maximum "${CMAKE_MATCH_1}")

        set(marker "@SCALE_POINT@")
        string(REGEX REPLACE "rdf:value [^ \t\r\n]+ ;" "rdf:value ${marker} ;" marked "${block}")
        tolvo_count_matches(points "${block}" "rdf:value [^ \t\r\n]+ ;")
        string(LENGTH "${marker}" markerLength)

        math(EXPR steps "${maximum} - ${minimum} + 1")
        if(points GREATER 1 AND points EQUAL steps)
            set(value ${minimum})
            string(FIND "${marked}" "${marker}" at)
            while(NOT at EQUAL -1)
                string(SUBSTRING "${marked}" 0 ${at} before)
                math(EXPR after "${at} + ${markerLength}")
                string(SUBSTRING "${marked}" ${after} -1 behind)
                set(marked "${before}${value}${behind}")
                math(EXPR value "${value} + 1")
                string(FIND "${marked}" "${marker}" at)
            endwhile()
            set(block "${marked}")
        endif()
    endif()

    string(APPEND fixed "${block}")
endwhile()

if(NOT fixed STREQUAL ttl)
    file(WRITE "${TTL}" "${fixed}")
endif()
