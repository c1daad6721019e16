# Writes the man page from the program's own --help text, so that the two
# never disagree.  cmake -DPROGRAM=... -DVERSION=... -DOUT=... -P man_page.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed: ${status}")
endif()

function(roff_escape text out)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "^\\." "\\\\&." text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Semicolons would split CMake's lists: stand-ins until the file is written.
string(REPLACE ";" "@SEMICOLON@" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
set(description "")
set(options "")
set(in_options FALSE)
foreach(line IN LISTS lines)
    if(line MATCHES "^Usage:")
        continue()
    elseif(line STREQUAL "Options:")
        set(in_options TRUE)
    elseif(NOT in_options)
        if(NOT line STREQUAL "")
            roff_escape("${line}" text)
            string(APPEND description "${text}\n.PP\n")
        endif()
    elseif(line MATCHES "^  (-[^ ].*[^ ]) [ ]+(.*)$")
        roff_escape("${CMAKE_MATCH_1}" name)
        roff_escape("${CMAKE_MATCH_2}" text)
        string(APPEND options "\n.TP\n.B ${name}\n${text}")
    elseif(line MATCHES "^[ ]+(.*)$")
        roff_escape("${CMAKE_MATCH_1}" text)
        string(APPEND options " ${text}")
    endif()
endforeach()

string(REPLACE "@SEMICOLON@" ";" description "${description}")
string(REPLACE "@SEMICOLON@" ";" options "${options}")
file(WRITE ${OUT} ".TH SQLPANE 1 \"\" \"sqlpane ${VERSION}\" \"User Commands\"
.SH NAME
sqlpane \\- desktop client for MySQL and MariaDB servers
.SH SYNOPSIS
.B sqlpane
[\\fIoptions\\fR]
.SH DESCRIPTION
${description}Connect with \\(lqfind dbs\\(rq and \\(lqconnect\\(rq, type SQL, and run it with
Control+Q or Control+Enter; Escape stops a running statement.
.SH OPTIONS${options}
.SH ENVIRONMENT
.TP
.B SQLPANE_HISTFILE
Where the history of commands is kept; empty or
.I /dev/null
keeps none.
.TP
.B MYSQL_UNIX_PORT\\fR, \\fBMYSQL_TCP_PORT
The socket that host localhost uses, and the port for any other host.
.SH FILES
.TP
.I ~/.local/share/sqlpane/history
Commands that ran successfully, one JSON string per line; commands containing
IDENTIFIED or PASSWORD are never written.
")
