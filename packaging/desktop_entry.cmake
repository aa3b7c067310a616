# Writes the desktop entry that makes the program the handler of its link scheme.
#   cmake -DPROGRAM=<installed program> -DTEMPLATE=<tessavon.desktop.in> -DOUTPUT=<entry> -P desktop_entry.cmake
# (the install step includes it with the same variables set).
#
# The Exec line names the program by its full path, quoted as desktop entries want it: inside
# the quotes a double quote, backtick, dollar sign and backslash take a backslash, a percent
# sign is doubled (else it would be read as a field code), and then the value's own escapes
# apply on top (every backslash doubled; tab, newline and carriage return written as \t, \n, \r).
function(tessavon_desktop_exec program out_var)
  set(text "${program}")
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "`" "\\`" text "${text}")
  string(REPLACE "$" "\\$" text "${text}")
  string(REPLACE "%" "%%" text "${text}")
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out_var} "\"${text}\"" PARENT_SCOPE)
endfunction()

if(DEFINED PROGRAM AND DEFINED TEMPLATE AND DEFINED OUTPUT)
  tessavon_desktop_exec("${PROGRAM}" TESSAVON_DESKTOP_EXEC)
  configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
endif()
