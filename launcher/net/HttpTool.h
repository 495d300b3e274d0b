#pragma once
// HttpTool: the launcher's one HTTP client, a single-instance component. Every transfer runs as a
// frame routine on the component; results come back through callbacks on the main thread, in the
// order the transfers finish, never before the call returns.
//
//   int32_t id = HttpTool::Instance()->HttpGet(url,
//       [](int32_t id, const std::string& body) { ... },
//       [](int32_t id, const std::string& error) { ... });
//
// The client adds nothing to the URL: callers build it whole, query included. Request and response
// bodies are never logged (their lengths are).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/platform/Export.h"
#include "launcher/util/MonoSingleton.h"

namespace Engine {
class WebRequest;
}

namespace Orvane {

class ORVANE_API HttpTool : public MonoSingleton<HttpTool> {
 public:
  // (request id, text): the response body on success, the error text on failure.
  using HttpGetCallback = std::function<void(int32_t, const std::string&)>;
  using TextCallback = std::function<void(const std::string&)>;

  TextCallback netHttpGetContent;   // none; held for other code, never called here
  TextCallback netHttpPostContent;  // none; receives the body of a successful POST (both kinds)
  TextCallback httpError;           // none; receives the error text of a failed form POST
  std::function<void()> openGm;     // none; held for other code, never called here
  int32_t timeOut = 10;             // seconds; read by timed GETs and the JSON POST when they start
  // The launcher's stall limit: a timed GET (and the module download) that moves fewer than
  // lowSpeedLimit bytes per second for lowSpeedTime seconds in a row ends as a failed transfer.
  // Read when a transfer starts; 0 in either turns it off.
  int32_t lowSpeedLimit = 1024;     // bytes per second
  int32_t lowSpeedTime = 15;        // seconds

  // Timed GET with the current timeOut. Both callbacks must be given. Returns the request id
  // (1, 2, ... shared by both GET kinds, never reused while the component lives). A body longer
  // than `maxBytes` (0 = no limit) is stopped as it arrives and goes to the error callback.
  int32_t HttpGet(const std::string& url, HttpGetCallback httpGetContent, HttpGetCallback httpError,
                  uint64_t maxBytes = 0);
  // One GET's whole answer: whether the body arrived, the response's status code (0 when no
  // response did), and the body or the error text.
  struct Answer {
    bool ok = false;
    long status = 0;
    bool tooBig = false;  // the body passed maxBytes and was stopped
    std::string text;
  };
  using AnswerCallback = std::function<void(int32_t, const Answer&)>;
  // Timed GET like HttpGet, whose one callback receives the answer either way: for callers that
  // tell a refusal (404) from a failure to get an answer (503, a time-out).
  int32_t HttpGetAnswer(const std::string& url, AnswerCallback answered, uint64_t maxBytes = 0);
  // The same without a time-out.
  int32_t HttpGetWithoutTime(const std::string& url, HttpGetCallback httpGetContent, HttpGetCallback httpError,
                             uint64_t maxBytes = 0);
  // JSON POST (Content-Type application/json, timeOut applies). Result to netHttpPostContent.
  void HttpPost(const std::string& url, const std::string& jsonData);
  // Form POST of the fields in the map's order, sent with Content-Type application/json as the
  // peers expect; no time-out. Result to netHttpPostContent, failure to httpError.
  void HttpPost(const std::string& url, const std::map<std::string, std::string>& dic);

  // Form-style percent encoding of the UTF-8 bytes; an absent text gives an absent result.
  static std::string UrlEncode(const std::string& text);
  static std::string UrlEncode(const char* text) { return UrlEncode(std::string(text)); }
  static std::optional<std::string> UrlEncode(const std::optional<std::string>& text);

  // Applies lowSpeedLimit and lowSpeedTime to a transfer of the update path before it is sent.
  void LimitStalls(Engine::WebRequest& request) const;

  // GETs whose callback has not run yet.
  size_t pendingGets() const { return httpGetDict.size() + answerDict_.size(); }

 private:
  int32_t StartGet(const std::string& url, HttpGetCallback ok, HttpGetCallback fail, int timeoutSeconds,
                   uint64_t maxBytes);
  Engine::Routine GetRoutine(int32_t requestId, std::string url, int timeoutSeconds, uint64_t maxBytes);
  Engine::Routine JsonPostRoutine(std::string url, std::string jsonData, int timeoutSeconds);
  Engine::Routine FormPostRoutine(std::string url, std::string body);

  int32_t id = 0;  // the last request id handed out
  std::unordered_map<int32_t, HttpGetCallback> httpGetDict;
  std::unordered_map<int32_t, HttpGetCallback> httpGetErrorDict;
  std::unordered_map<int32_t, AnswerCallback> answerDict_;  // HttpGetAnswer's callbacks by id
};

}  // namespace Orvane
