# cmake -DKIND=man|text|licence -DSOURCE=FILE -DOUTPUT=FILE [-DSCDOC=... -DGROFF=...] -P TextFile.cmake
#
# Writes OUTPUT as a Windows text file with CR LF line ends, in UTF-8 with a
# byte-order mark, so that Notepad takes it for UTF-8; the licence in ASCII
# without one, since the installer's licence page would show the mark.
#   man      SOURCE is a manual page in scdoc, rendered by groff as a
#            terminal shows it: no bold or underlining, no hyphenation
#   text     SOURCE as it is (README.md)
#   licence  the copyright holder and the licence text of SOURCE, a
#            Debian copyright file
if(KIND STREQUAL "man")
  execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE}
                  COMMAND ${GROFF} -Kutf8 -ww -rHY=0 -dAD=l -man -Tutf8 -P-cbou
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULTS_VARIABLE results)
  if(NOT results STREQUAL "0;0" OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${SOURCE} does not render: ${results} ${errors}")
  endif()
elseif(KIND STREQUAL "text")
  file(READ ${SOURCE} text)
elseif(KIND STREQUAL "licence")
  # "Copyright: HOLDER" and the lines after "License: NAME" (one blank in
  # front, "." for an empty line) up to the next field.
  file(STRINGS ${SOURCE} lines)
  set(holder "")
  set(body "")
  set(in_licence FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Copyright: (.*)")
      set(holder "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^License:")
      set(in_licence TRUE)
    elseif(in_licence AND line MATCHES "^ (.*)")
      if(CMAKE_MATCH_1 STREQUAL ".")
        string(APPEND body "\n")
      else()
        string(APPEND body "${CMAKE_MATCH_1}\n")
      endif()
    else()
      set(in_licence FALSE)
    endif()
  endforeach()
  if(holder STREQUAL "" OR body STREQUAL "")
    message(FATAL_ERROR "${SOURCE} names no copyright holder or no licence text")
  endif()
  set(text "Copyright: ${holder}\n\n${body}")
  string(REGEX REPLACE "[ -~\n]" "" other "${text}")
  if(NOT other STREQUAL "")
    message(FATAL_ERROR "the licence text of ${SOURCE} must be ASCII")
  endif()
else()
  message(FATAL_ERROR "KIND must be man, text or licence, not \"${KIND}\"")
endif()

string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
set(bom "")
if(NOT KIND STREQUAL "licence")
  string(ASCII 239 187 191 bom)
endif()
file(WRITE ${OUTPUT} "${bom}${text}")
