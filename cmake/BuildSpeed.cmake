# Cheap rebuilds. ccache (when installed) keeps compiled objects in the user's
# cache folder (~/.cache/ccache), shared by every build tree and every fresh
# clone on the machine; the heavy headers are precompiled once per target.
option(VELTAR_CCACHE "Compile through ccache when it is installed" ON)
if(VELTAR_CCACHE)
  find_program(VELTAR_CCACHE_PROGRAM ccache)
  if(VELTAR_CCACHE_PROGRAM)
    # Paths below the source folder are hashed relative to it and the working
    # folder is left out, so a clone elsewhere hits the same entries; the
    # sloppiness is what ccache asks for to cache compiles that use a
    # precompiled header.
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${VELTAR_CCACHE_PROGRAM})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_compile_options(-fpch-preprocess)
    elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # clang writes the headers' modification times into a precompiled
      # header, whose bytes ccache hashes for every compile that uses it; a
      # fresh checkout would miss every time. ccache leaves the header path
      # after -Xclang absolute, so with clang hits stay within one build folder.
      add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
endif()

option(VELTAR_PRECOMPILE_HEADERS "Precompile the heavy headers" ON)

# GCC 12 reports false out-of-bounds copies inside std::string's own header
# when that header comes from a precompiled header, where it no longer counts
# as a system header; later GCCs fixed the check.
set(VELTAR_PCH_WARNING_FIX $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-array-bounds;-Wno-stringop-overflow;-Wno-stringop-overread;-Wno-restrict>)

# The JSON library and the standard headers nearly every file includes.
function(veltar_precompile target)
  if(VELTAR_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE
      <nlohmann/json.hpp> <chrono> <filesystem> <functional> <map> <memory> <mutex> <optional> <string>
      <string_view> <vector>)
    target_compile_options(${target} PRIVATE ${VELTAR_PCH_WARNING_FIX})
  endif()
endfunction()

# The same, with GoogleTest and GoogleMock for the test programs.
function(veltar_precompile_tests target)
  if(VELTAR_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE
      <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp> <chrono> <filesystem> <functional> <map> <memory>
      <mutex> <optional> <string> <string_view> <vector>)
    target_compile_options(${target} PRIVATE ${VELTAR_PCH_WARNING_FIX})
  endif()
endfunction()
