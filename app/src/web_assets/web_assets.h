// The page's files, compiled into the program from the web folder.
#pragma once

#include <span>
#include <string_view>

namespace veltar {

struct WebAsset {
  std::string_view path;          // relative to the web folder, "/"-separated
  std::string_view content_type;  // for the Content-Type header
  std::string_view bytes;
};

std::span<const WebAsset> all_web_assets();

// The asset at a request path such as "/index.html" or "index.html"; "/"
// gives the start page. Nothing for any other path (no folder walking).
const WebAsset* find_web_asset(std::string_view request_path);

}  // namespace veltar
