# Writes a C++ source that holds the window's icon sizes as PNG bytes, so the
# program carries its own icon. Run with cmake -P.
#   -DICON_DIR=... -DOUTPUT=...
include(${CMAKE_CURRENT_LIST_DIR}/generated_source.cmake)

set(ICON_FILES ${ICON_DIR}/32x32.png ${ICON_DIR}/128x128.png ${ICON_DIR}/128x128@2x.png)
set(body "// Generated from shell/icons; do not edit.\n#include \"shell/window_icon_data.h\"\n\nnamespace veltar::shell {\nnamespace {\n")
set(table "")
set(index 0)
foreach(icon IN LISTS ICON_FILES)
  file(READ ${icon} hex HEX)
  veltar_hex_as_chars("${hex}" bytes size)
  string(APPEND body "const char icon_${index}[] = {${bytes}};\n")
  string(APPEND table "    std::string_view(icon_${index}, ${size}),\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "\nconst std::string_view icons[] = {\n${table}};\n\n}  // namespace\n\n")
string(APPEND body "std::span<const std::string_view> window_icon_pngs() { return icons; }\n\n}  // namespace veltar::shell\n")
veltar_write_if_changed(${OUTPUT} "${body}")
