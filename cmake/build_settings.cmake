# Writes <dir>/sqlpane/build_settings.h from the build's settings. Values go
# in as C string literals, escaped, whatever characters they hold.
function(sqlpane_write_build_settings dir)
    string(REPLACE "\\" "\\\\" password "${SQLPANE_DEFAULT_PASSWORD}")
    string(REPLACE "\"" "\\\"" password "${password}")
    string(REPLACE "\n" "\\n" password "${password}")
    string(REPLACE "?" "\\?" password "${password}") # no trigraphs
    set(SQLPANE_DEFAULT_PASSWORD_C "${password}")
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/build_settings.h.in
                   ${dir}/sqlpane/build_settings.h @ONLY)
endfunction()
