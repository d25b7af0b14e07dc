# cmake -DKIND=manual|text|licence -DSOURCE=FILE -DOUTPUT=FILE [-DSCDOC=... -DGROFF=...] -P Document.cmake
#
# Writes one of the installer's documents:
#   manual   SOURCE is a manual page in scdoc; OUTPUT is the page in HTML,
#            which Windows opens in the browser (groff's, all ASCII: other
#            characters become entities)
#   text     SOURCE (README.md) as a Windows text file: UTF-8 with a
#            byte-order mark, so that Notepad takes it for UTF-8, and CR LF
#   licence  the copyright holder and the licence text of SOURCE, a Debian
#            copyright file, in ASCII with CR LF (no byte-order mark: the
#            installer's licence page would show it)
if(KIND STREQUAL "manual")
  # A line that cannot be broken is no fault in HTML.
  execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE}
                  COMMAND ${GROFF} -Kutf8 -ww -Wbreak -man -Thtml
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULTS_VARIABLE results)
  if(NOT results STREQUAL "0;0" OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${SOURCE} does not render: ${results} ${errors}")
  endif()
  # The same page each build.
  string(REGEX REPLACE "<!-- CreationDate: [^\n]*-->\n" "" text "${text}")
  file(WRITE ${OUTPUT} "${text}")
  return()
elseif(KIND STREQUAL "text")
  file(READ ${SOURCE} text)
  string(ASCII 239 187 191 bom)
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
  set(bom "")
else()
  message(FATAL_ERROR "KIND must be manual, text or licence, not \"${KIND}\"")
endif()

string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${bom}${text}")
