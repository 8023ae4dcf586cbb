# Renders the manual page as plain text for Windows users: no overstrikes
# or escape sequences (-P-cbou), and CR LF line ends for Notepad.
# Run as: cmake -DGROFF=<groff> -DPAGE=<zolva.1> -DOUTPUT=<file> -P render-manual.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -ww ${PAGE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE complaints)
if(NOT rc EQUAL 0 OR NOT complaints STREQUAL "")
  message(FATAL_ERROR "groff ended with ${rc} on ${PAGE}:\n${complaints}")
endif()
# Runs of blank lines at the top, left by the page header, as one.
string(REGEX REPLACE "\n\n+" "\n\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
