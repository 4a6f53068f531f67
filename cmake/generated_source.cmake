# Helpers of the scripts that write C++ sources holding files as bytes.

# The hex text's bytes as a C++ character list ("'\x41','\x42',") and their count.
function(veltar_hex_as_chars hex chars_var size_var)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chars "${hex}")
  set(${chars_var} "${chars}" PARENT_SCOPE)
  set(${size_var} ${size} PARENT_SCOPE)
endfunction()

# Writes the file only when its content changes, so that what includes or
# compiles it is not rebuilt for nothing.
function(veltar_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old_content)
    if(old_content STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()
