/*
 * Finds a compiled-in page file by comparing the cleaned request path exactly with each asset's
 * path.
 */
#include "app/src/web_assets/web_assets.h"

namespace veltar {

const WebAsset* find_web_asset(std::string_view request_path) {
  // "/index.html?v=2" becomes "/index.html" here and "index.html" once its leading slash is gone.
  const auto query = request_path.find_first_of("?#");
  if (query != std::string_view::npos) request_path = request_path.substr(0, query);
  while (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
  if (request_path.empty()) request_path = "index.html";
  for (const WebAsset& asset : all_web_assets()) {
    if (asset.path == request_path) return &asset;
  }
  return nullptr;
}

}  // namespace veltar
