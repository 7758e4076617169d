# Marks the sidechain's audio input ports in JUCE's generated dsp.ttl as
# lv2:isSideChain. Without it a host may feed the main signal into them (Ardour
# does on a mono track with flexible I/O), and the voice rides against itself.
#
#   cmake -DTTL=<bundle>/dsp.ttl -DGROUP=<bus group name> -DPORTS=<count> -P MarkLv2Sidechain.cmake
#
# JUCE writes each audio port of an optional bus as
#   pg:group plug:<GROUP> ;
#   lv2:portProperty lv2:connectionOptional ;
# Running the script again on a marked file changes nothing.

foreach(var TTL GROUP PORTS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "MarkLv2Sidechain: ${var} is not set")
    endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/CountMatches.cmake")

file(READ "${TTL}" ttl)

set(unmarked "(pg:group plug:${GROUP} ;[ \t\r\n]+lv2:portProperty lv2:connectionOptional) ;")
string(REGEX REPLACE "${unmarked}" "\\1 , lv2:isSideChain ;" marked "${ttl}")

# Count the marked ports so a change in JUCE's generator fails the build here
# instead of shipping a bundle whose sidechain hosts don't recognise.
set(markedPort "pg:group plug:${GROUP} ;[ \t\r\n]+lv2:portProperty lv2:connectionOptional , lv2:isSideChain ;")
tolvo_count_matches(count "${marked}" "${markedPort}")
if(NOT count EQUAL PORTS)
    message(FATAL_ERROR "MarkLv2Sidechain: ${count} of ${PORTS} sidechain ports marked in ${TTL}")
endif()

if(NOT marked STREQUAL ttl)
    file(WRITE "${TTL}" "${marked}")
endif()
