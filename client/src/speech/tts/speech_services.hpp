// Where the cloud speech commands reach their services, and their time-outs. Production passes a
// default-constructed value; tests point the hosts at local fakes through `seam` (extra CA, host:port
// to loopback) and may shorten the time-outs.
//
//   SpeechServices services;                                   // the real services
//   SpeechServices test{.seam = {.extra_ca_file = pki.ca_file(),
//                                .connect_to = {{"openspeech.bytedance.com", 443, fake->port()}}}};
#pragma once

#include <chrono>
#include <string>

#include "net/seam.hpp"

namespace velq::tts {

using namespace std::chrono_literals;

struct SpeechServices {
  // Volcengine one-way synthesis.
  std::string volc_url = "https://openspeech.bytedance.com/api/v3/plan/tts/unidirectional";
  std::chrono::milliseconds volc_timeout = 120s;

  // DashScope streaming inference (WebSocket) and the voice-customization interface.
  std::string dashscope_ws_url = "wss://dashscope.aliyuncs.com/api-ws/v1/inference";
  std::string dashscope_origin = "https://dashscope.aliyuncs.com";
  std::string workspace_host_suffix = ".cn-beijing.maas.aliyuncs.com";  // after "https://{workspace}"
  std::string default_voice = "cosyvoice-v3-flash-velq-5d1f0c7a93b24e6f8a0b1c2d3e4f5a6b";
  std::chrono::milliseconds voice_timeout = 60s;
  // The streaming call: connecting (TCP, TLS, upgrade) and the longest silence while waiting for the
  // service's next message.
  std::chrono::milliseconds ws_connect_timeout = 15s;
  std::chrono::milliseconds ws_idle_timeout = 60s;

  net::HttpSeam seam;
};

inline constexpr std::string_view kCustomizationPath = "/api/v1/services/audio/tts/customization";

}  // namespace velq::tts
