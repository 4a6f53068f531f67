// The engine's fixed limits for talking to REAPER's web interface.
#pragma once

#include <chrono>
#include <cstdint>

namespace veltar {

struct EngineConfig {
  std::chrono::milliseconds request_timeout{800};  // one request to the web interface
  std::chrono::milliseconds ack_timeout{15000};    // a command's acknowledgement by the Recorder-script
  std::uint16_t reaper_port = 8080;                // REAPER's web interface
};

}  // namespace veltar
