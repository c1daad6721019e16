# cmake -DSOURCE=<project> -DWORK=<scratch dir> -DCXX=<compiler> -P default_password.cmake
# Writes the build settings header for a password full of C's special
# characters, compiles a program that prints it and checks it comes back whole.
set(SQLPANE_DEFAULT_PASSWORD "q\"uo\\te\\\"; x \\n ??= '")
include(${SOURCE}/cmake/build_settings.cmake)
file(REMOVE_RECURSE ${WORK})
sqlpane_write_build_settings(${WORK})
file(WRITE ${WORK}/print.cpp "#include \"sqlpane/build_settings.h\"\n#include <cstdio>\n"
     "int main() { std::fputs(sqlpane::default_password, stdout); }\n")
execute_process(COMMAND ${CXX} -std=c++20 -Werror -I${WORK} ${WORK}/print.cpp -o ${WORK}/print
                RESULT_VARIABLE built ERROR_VARIABLE errors)
if(NOT built EQUAL 0)
    message(FATAL_ERROR "the header does not compile:\n${errors}")
endif()
execute_process(COMMAND ${WORK}/print OUTPUT_VARIABLE printed)
if(NOT printed STREQUAL SQLPANE_DEFAULT_PASSWORD)
    message(FATAL_ERROR "expected [${SQLPANE_DEFAULT_PASSWORD}], the program has [${printed}]")
endif()
