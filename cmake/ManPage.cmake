# Writes a program's manual page from its own --help and --version, through
# help2man, compressed as Debian installs manual pages.
# cmake -DHELP2MAN=... -DPROGRAM=... -DTITLE=... -DNAME="one line" -DOUTPUT=x.1.gz
#       [-DCOMMANDS=ON] [-DSEE_ALSO="rsd (1)"] -P ManPage.cmake
# With COMMANDS, each command listed under "Subcommands:" gets a section of
# its own with its --help, so commands added later are documented as well.
cmake_minimum_required(VERSION 3.25)

get_filename_component(work "${OUTPUT}" DIRECTORY)
set(include "${OUTPUT}.h2m")
set(text "")

# roff reads a backslash, and a line that starts with . or ', as markup.
function(as_roff out in)
    string(REPLACE "\\" "\\e" in "${in}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" in "${in}")
    set(${out} "${in}" PARENT_SCOPE)
endfunction()

if(COMMANDS)
    execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help ERROR_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
    endif()
    string(APPEND text "[COMMANDS]\n")
    string(REGEX REPLACE "\n" ";" lines "${help}")
    set(listing OFF)
    foreach(line IN LISTS lines)
        if(line MATCHES "^Subcommands:")
            set(listing ON)
        elseif(listing AND line MATCHES "^  ([a-z][a-z0-9-]*)")
            set(command "${CMAKE_MATCH_1}")
            execute_process(COMMAND "${PROGRAM}" ${command} --help OUTPUT_VARIABLE command_help
                RESULT_VARIABLE status ERROR_QUIET)
            if(NOT status EQUAL 0)
                message(FATAL_ERROR "${PROGRAM} ${command} --help failed (${status})")
            endif()
            as_roff(command_help "${command_help}")
            string(APPEND text ".SS ${TITLE} ${command}\n.nf\n${command_help}.fi\n")
        elseif(listing AND NOT line MATCHES "^ ")
            set(listing OFF)
        endif()
    endforeach()
endif()
if(SEE_ALSO)
    string(APPEND text "[SEE ALSO]\n.BR ${SEE_ALSO}\n")
endif()
file(WRITE "${include}" "${text}")

execute_process(COMMAND "${HELP2MAN}" --no-info "--name=${NAME}" "--include=${include}"
        "--output=${work}/${TITLE}.1" "${PROGRAM}"
    RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man ${PROGRAM} failed: ${errors}")
endif()
# -n: no name or time stamp in the archive, so equal pages give equal bytes.
execute_process(COMMAND gzip -9nf "${work}/${TITLE}.1" RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of ${work}/${TITLE}.1 failed")
endif()
file(REMOVE "${include}")
