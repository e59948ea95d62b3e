/*
 * Runs one synthesis session from request to stored audio. The request is first settled into a
 * single TaskParams, from which all three outgoing messages are built, so they carry the same task
 * id, and its format later names the cache file. All checks of key, text, format and address come
 * before the connection opens. The receive loop then drives the session by the event named in each
 * text message, gathering binary data in memory. Nothing reaches the disk until the session has
 * ended properly with some audio, and each store also prunes the cache folder.
 */
#include "speech/tts/qwen_tts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "base/base64.hpp"
#include "base/crypto.hpp"
#include "base/unicode.hpp"
#include "net/url.hpp"
#include "net/ws.hpp"

namespace velq::tts {

namespace fs = std::filesystem;

// Derives the model from the voice name, so that a voice made for one model is not sent to
// another. A voice "cosyvoice-v3-flash-abc" gives "cosyvoice-v3-flash", "abc_v3" also gives
// "cosyvoice-v3-flash", and anything else gets the default.
std::string model_for_voice(std::string_view voice_in) {
  const std::string_view voice = unicode::trim(voice_in);
  // The final hyphen is part of the match and is cut from the result. No prefix begins another, so
  // their order does not matter.
  for (std::string_view prefix :
       {"cosyvoice-v3.5-plus-", "cosyvoice-v3.5-flash-", "cosyvoice-v3-plus-", "cosyvoice-v3-flash-"})
    if (voice.starts_with(prefix)) return std::string(prefix.substr(0, prefix.size() - 1));
  if (voice.size() < 3) return "qwen-audio-3.0-tts-flash";
  if (voice.ends_with("_v3")) return "cosyvoice-v3-flash";
  return "qwen-audio-3.0-tts-flash";
}

namespace {

Json header(const TaskParams& p, const char* action) {
  return {{"action", action}, {"streaming", "duplex"}, {"task_id", p.task_id}};
}

}  // namespace

std::string run_task_message(const TaskParams& p) {
  // The float widens to the nearest double of its own value: a speed of 1.1 goes out as about
  // 1.10000002.
  Json parameters = {{"format", p.format},
                     {"rate", static_cast<double>(p.speed)},
                     {"sample_rate", p.sample_rate},
                     {"text_type", "PlainText"},
                     {"voice", p.voice}};
  // The input stays an empty object here; the text follows only in the continue message.
  Json payload = {{"function", "SpeechSynthesizer"}, {"input", Json::object()}, {"model", p.model},
                  {"parameters", parameters},        {"task", "tts"},           {"task_group", "audio"}};
  return json::dump(Json{{"header", header(p, "run-task")}, {"payload", payload}});
}

std::string continue_task_message(const TaskParams& p, std::string_view text) {
  Json payload = {{"function", "SpeechSynthesizer"},
                  {"input", {{"text", std::string(text)}}},
                  {"model", p.model},
                  {"task", "tts"},
                  {"task_group", "audio"}};
  return json::dump(Json{{"header", header(p, "continue-task")}, {"payload", payload}});
}

std::string finish_task_message(const TaskParams& p) {
  return json::dump(Json{{"header", header(p, "finish-task")}, {"payload", {{"input", Json::object()}}}});
}

// Looks only at the direct entries of the folder. A folder that can't be opened, such as one not
// yet created, ends the call quietly.
void prune_cache(const fs::path& dir, std::chrono::system_clock::time_point cutoff) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  // Both sides are compared in whole nanoseconds since the epoch: 100 s and 5 ns becomes
  // 100000000005.
  const auto cut = std::chrono::duration_cast<std::chrono::nanoseconds>(cutoff.time_since_epoch()).count();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path p = it->path();
    struct stat st {};
    // lstat judges a symbolic link by its own time, and unlink removes the link, not its target.
    // An entry that vanished in the meantime fails here and is skipped.
    if (::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    const long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (mtime < cut) ::unlink(p.c_str());
  }
}

// A fresh UUID names each file, so calls running at the same time don't overwrite each other's
// audio.
Result<std::string> save_tts_audio(const fs::path& app_data_dir, std::span<const std::uint8_t> audio,
                                   std::string_view format) {
  const fs::path dir = app_data_dir / "tts_cache";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Errf("创建缓存目录失败: {}", ec.message());
  const fs::path file = dir / fmt::format("{}.{}", uuid_v4(), format);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return Errf("写入音频文件失败: {}", std::strerror(errno));
    out.write(reinterpret_cast<const char*>(audio.data()), std::streamsize(audio.size()));
    // Flushing before the check brings out a failed write, such as a full disk, that would
    // otherwise surface only in the destructor, where it is lost.
    out.flush();
    if (!out) return Errf("写入音频文件失败: {}", std::strerror(errno));
  }
  // Runs after the file is closed. The new file is about an hour younger than the cutoff, so it
  // stays.
  prune_cache(dir, std::chrono::system_clock::now() - kCacheRetention);
  return file.string();
}

Result<QwenTTSSynthesizeResponse> qwen_tts_synthesize(const QwenTTSSynthesizeRequest& req, const fs::path& app_data_dir,
                                                      const SpeechServices& services) {
  auto key = resolve_dashscope_api_key(req.api_key);
  if (!key) return Err(std::string(kNoDashScopeKey));
  if (unicode::trim(req.text).empty()) return Err("合成文本不能为空");

  TaskParams p;
  // A blank voice counts as absent. Any other is sent with its outer spaces, since model_for_voice
  // trims only its own view.
  p.voice = req.voice && !unicode::trim(*req.voice).empty() ? *req.voice : services.default_voice;
  p.model = req.model ? *req.model : model_for_voice(p.voice);
  // Out-of-range speeds are pulled in, not refused: 3.0 becomes 2.0 and 0.1 becomes 0.5.
  p.speed = std::clamp(req.speed.value_or(1.0f), 0.5f, 2.0f);
  p.format = req.format.value_or("mp3");
  // The format also becomes the file extension, so this fixed list keeps path separators out of
  // the file name.
  if (p.format != "mp3" && p.format != "wav" && p.format != "pcm" && p.format != "opus")
    return Errf("不支持的 Qwen-Audio-TTS 音频格式: {}", p.format);
  p.sample_rate = req.sample_rate.value_or(24000);
  const std::string endpoint =
      req.endpoint && !unicode::trim(*req.endpoint).empty() ? *req.endpoint : services.dashscope_ws_url;
  p.task_id = uuid_v4();

  fmt::print(stderr, "[Qwen TTS] 开始合成，模型: {}，音色: {}，文本长度: {}\n", p.model, p.voice,
             unicode::code_points(req.text));

  // The opening request: a usable ws/wss address, and a key that may travel to it.
  auto url = net::parse_url(endpoint);
  if (!url) return Errf("构建 WebSocket 请求失败: {}", url.error());
  // Needed besides the key check below, which would also let http and https addresses through.
  if (url->scheme != "ws" && url->scheme != "wss") return Errf("构建 WebSocket 请求失败: 不支持的协议 {}", url->scheme);
  if (auto t = check_key_transport(endpoint); !t) return Errf("构建 WebSocket 请求失败: {}", t.error());

  net::WsOptions options{.connect_timeout = services.ws_connect_timeout,
                         .read_timeout = services.ws_idle_timeout,
                         .seam = services.seam};
  const std::string auth = "Bearer " + *key;
  if (!valid_header_value(auth)) return Err("无效 API Key: 含有不能放入请求头的字符");
  options.headers.push_back({"Authorization", auth});
  if (req.workspace && !unicode::trim(*req.workspace).empty()) {
    if (!valid_header_value(*req.workspace)) return Err("无效工作空间 ID: 含有不能放入请求头的字符");
    options.headers.push_back({"X-DashScope-WorkSpace", *req.workspace});
  }

  auto ws = net::WsClient::connect(endpoint, std::move(options));
  if (!ws) return Errf("Qwen-Audio-TTS WebSocket 连接失败: {}", ws.error().message);

  if (auto r = ws->send_text(run_task_message(p)); !r)
    return Errf("启动 Qwen-Audio-TTS 任务失败: {}", r.error().message);

  // A close by the peer leaves the loop without an error, so these flags tell afterwards how far
  // the session got.
  bool started = false, finished = false;
  std::vector<std::uint8_t> audio;
  while (true) {
    auto m = ws->receive();
    if (!m) {
      if (m.error().kind == net::WsError::Kind::closed) break;
      return Errf("接收 Qwen-Audio-TTS 响应失败: {}", m.error().message);
    }
    if (m->binary) {
      audio.insert(audio.end(), m->data.begin(), m->data.end());
      continue;
    }
    auto msg = json::parse(m->data);
    if (!msg) return Errf("解析 Qwen-Audio-TTS 响应失败: {}", msg.error());
    // Stays empty when the message has no string at header.event; such messages match no branch
    // and are passed over.
    std::string event;
    const Json* head = nullptr;
    if (msg->is_object()) {
      if (auto h = msg->find("header"); h != msg->end() && h->is_object()) {
        head = &*h;
        if (auto e = h->find("event"); e != h->end() && e->is_string()) event = e->get<std::string>();
      }
    }
    if (event == "task-started") {
      started = true;
      // The whole text goes in one message, and finish follows at once without waiting for audio.
      if (auto r = ws->send_text(continue_task_message(p, req.text)); !r)
        return Errf("发送合成文本失败: {}", r.error().message);
      if (auto r = ws->send_text(finish_task_message(p)); !r) return Errf("结束合成任务失败: {}", r.error().message);
    } else if (event == "task-finished") {
      finished = true;
      break;
    } else if (event == "task-failed") {
      // head is set here, because event is filled only from a header object that was found.
      auto em = head->find("error_message");
      if (em != head->end() && em->is_string()) return Errf("Qwen-Audio-TTS: {}", em->get<std::string>());
      return Err("Qwen-Audio-TTS: Qwen-Audio-TTS 合成失败");
    }
  }
  (void)ws->close();

  // Tested from the earliest stage to the latest. A close after task-started but before
  // task-finished fails even if audio has arrived, so a cut-off recording is not returned.
  if (!started) return Err("Qwen-Audio-TTS 未确认任务启动");
  if (!finished) return Err("Qwen-Audio-TTS 会话未正常结束");
  if (audio.empty()) return Err("Qwen-Audio-TTS 未返回音频数据");

  std::string path = TRY(save_tts_audio(app_data_dir, audio, p.format));
  return QwenTTSSynthesizeResponse{true, std::move(path), base64::encode(std::span<const std::uint8_t>(audio)),
                                   std::nullopt, std::nullopt};
}

}  // namespace velq::tts
