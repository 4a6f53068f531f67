// The framework settings that are fixed at build time.
#pragma once

#include <string_view>

namespace veltar::framework_config {

inline constexpr std::string_view product_name = "VELTAR Recorder";
inline constexpr std::string_view version = "0.1.24";
inline constexpr std::string_view identifier = "nl.veltar.recorder";
inline constexpr std::string_view package_name = "veltar-recorder-app";

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view main_window_title = "VELTAR Recorder";
inline constexpr std::string_view start_page = "index.html";
inline constexpr int main_window_width = 440;
inline constexpr int main_window_height = 760;
inline constexpr int main_window_min_width = 320;
inline constexpr int main_window_min_height = 600;

// The page is served from this secure custom scheme and host, so its origin
// is "veltar://app" and nothing else counts as the page's own.
inline constexpr std::string_view page_scheme = "veltar";
inline constexpr std::string_view page_origin = "veltar://app";

// The page's content security policy, one directive after the other. The
// page talks to the application through the framework's script bridge only.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src veltar-ipc: http://ipc.localhost; object-src 'none'; base-uri 'self'";

}  // namespace veltar::framework_config
