# Values the suite's apps must agree on. A band builds with its own values by
# setting these cache variables, e.g. -DVELTAR_BAND_MEMBERS="a;b;c;d;e".

set(VELTAR_BAND_MEMBERS "anna;bram;chris;daan;eva" CACHE STRING
    "The band's five member names, as the song-list app stores them in the band profile")

set(VELTAR_PRIVACY_KEY_PREFIX "sk-ant-" CACHE STRING
    "The prefix with which the outside vendor's API keys begin; the privacy filter removes such keys")

set(VELTAR_DOWNLOAD_HOST "veltar.nl" CACHE STRING
    "The host name of the maker's download site: the update feed, the release files and the download overview page")

set(VELTAR_COMPANION_PROLOGUE "VELTAR companion activation protocol v1.0" CACHE STRING
    "The protocol text every suite app mixes into the companion channel's handshake: 41 printable ASCII bytes")

list(LENGTH VELTAR_BAND_MEMBERS _veltar_member_count)
if(NOT _veltar_member_count EQUAL 5)
  message(FATAL_ERROR "VELTAR_BAND_MEMBERS must hold exactly five names")
endif()

# The filter builds a regular expression from it, so only this plain form is accepted.
if(NOT VELTAR_PRIVACY_KEY_PREFIX MATCHES "^[a-z][a-z]-[a-z][a-z][a-z]-$")
  message(FATAL_ERROR "VELTAR_PRIVACY_KEY_PREFIX must be two lower-case letters, a hyphen, "
                      "three lower-case letters and a hyphen (like sk-ant-), not '${VELTAR_PRIVACY_KEY_PREFIX}'")
endif()

# It is written into URL prefixes that the update check compares byte for byte,
# so only a plain lower-case DNS name is accepted (no port, no path, no user).
if(NOT VELTAR_DOWNLOAD_HOST MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")
  message(FATAL_ERROR "VELTAR_DOWNLOAD_HOST must be a lower-case DNS name with at least one dot "
                      "(like veltar.nl), not '${VELTAR_DOWNLOAD_HOST}'")
endif()

# Apps built with different texts cannot pair, so the form is fixed; the text is
# written into a C++ string literal, hence no quote or backslash.
string(LENGTH "${VELTAR_COMPANION_PROLOGUE}" _veltar_prologue_length)
if(NOT _veltar_prologue_length EQUAL 41 OR NOT VELTAR_COMPANION_PROLOGUE MATCHES "^[ -~]+$"
   OR VELTAR_COMPANION_PROLOGUE MATCHES "\"" OR VELTAR_COMPANION_PROLOGUE MATCHES "\\\\")
  message(FATAL_ERROR "VELTAR_COMPANION_PROLOGUE must be 41 printable ASCII characters without quote or backslash, "
                      "not '${VELTAR_COMPANION_PROLOGUE}' (${_veltar_prologue_length})")
endif()

# Renders a CMake list as the body of a C++ brace initialiser of string literals.
function(veltar_cxx_string_list out_var)
  set(_items "")
  foreach(_item IN LISTS ARGN)
    string(APPEND _items "\"${_item}\", ")
  endforeach()
  set(${out_var} "${_items}" PARENT_SCOPE)
endfunction()

veltar_cxx_string_list(VELTAR_BAND_MEMBERS_CXX ${VELTAR_BAND_MEMBERS})

# The first lines of the three signed launcher texts. The launcher service on
# the Mac holds the same three; a proof made with other labels never matches.
set(VELTAR_LAUNCHER_HEALTH_LABEL "VELTAR-LAUNCHER-HEALTH-V1" CACHE STRING
    "First line of the signed text of a launcher health request")
set(VELTAR_LAUNCHER_START_LABEL "VELTAR-LAUNCHER-REAPER-START-V1" CACHE STRING
    "First line of the signed text of a launcher REAPER start request")
set(VELTAR_LAUNCHER_IDENTITY_LABEL "VELTAR-LAUNCHER-IDENTITY-V1" CACHE STRING
    "First line of the signed text of a launcher identity answer")

# One line of plain ASCII each (it goes into a C++ literal and a signed text),
# and all three different, so that no proof of one kind stands for another.
foreach(_label_var VELTAR_LAUNCHER_HEALTH_LABEL VELTAR_LAUNCHER_START_LABEL VELTAR_LAUNCHER_IDENTITY_LABEL)
  if(NOT ${_label_var} MATCHES "^[A-Za-z0-9 ._:/-]+$")
    message(FATAL_ERROR "${_label_var} must be one line of letters, digits, spaces and . _ : / -, "
                        "not '${${_label_var}}'")
  endif()
endforeach()
if(VELTAR_LAUNCHER_HEALTH_LABEL STREQUAL VELTAR_LAUNCHER_START_LABEL
   OR VELTAR_LAUNCHER_HEALTH_LABEL STREQUAL VELTAR_LAUNCHER_IDENTITY_LABEL
   OR VELTAR_LAUNCHER_START_LABEL STREQUAL VELTAR_LAUNCHER_IDENTITY_LABEL)
  message(FATAL_ERROR "The three VELTAR_LAUNCHER_*_LABEL values must differ")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/veltar/build_settings.h @ONLY)
