#include "launcher/net/HttpTool.h"

#include <vector>

#include "engine/data/UrlEncode.h"
#include "engine/net/Url.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/Log.h"
#include "launcher/net/Printable.h"

namespace Orvane {

using Engine::Log;
using Engine::WebRequest;

namespace {

bool Failed(const WebRequest& request) { return request.isHttpError() || request.isNetworkError(); }

std::string BodySize(const WebRequest& request) { return std::to_string(request.data().size()) + " bytes"; }

}  // namespace

// Has effect only if called before Send.
void HttpTool::LimitStalls(WebRequest& request) const {
  request.lowSpeedLimit = lowSpeedLimit;
  request.lowSpeedTime = lowSpeedTime;
}

int32_t HttpTool::HttpGet(const std::string& url, HttpGetCallback httpGetContent, HttpGetCallback onError,
                          uint64_t maxBytes) {
  return StartGet(url, std::move(httpGetContent), std::move(onError), timeOut, maxBytes);
}

int32_t HttpTool::HttpGetAnswer(const std::string& url, AnswerCallback answered, uint64_t maxBytes) {
  ++id;
  const int32_t requestId = id;
  answerDict_[requestId] = std::move(answered);
  StartCoroutine(GetRoutine(requestId, url, timeOut, maxBytes));
  return requestId;
}

int32_t HttpTool::HttpGetWithoutTime(const std::string& url, HttpGetCallback httpGetContent,
                                     HttpGetCallback onError, uint64_t maxBytes) {
  return StartGet(url, std::move(httpGetContent), std::move(onError), 0, maxBytes);
}

// Raising `id` first makes the first request 1. The callbacks are filed before the routine starts,
// because the routine knows them only by this id.
int32_t HttpTool::StartGet(const std::string& url, HttpGetCallback ok, HttpGetCallback fail, int timeoutSeconds,
                           uint64_t maxBytes) {
  ++id;
  const int32_t requestId = id;
  httpGetDict[requestId] = std::move(ok);
  httpGetErrorDict[requestId] = std::move(fail);
  StartCoroutine(GetRoutine(requestId, url, timeoutSeconds, maxBytes));
  return requestId;
}

Engine::Routine HttpTool::GetRoutine(int32_t requestId, std::string url, int timeoutSeconds, uint64_t maxBytes) {
  auto request = WebRequest::Get(std::move(url));
  request->timeout = timeoutSeconds;
  request->maxBytes = maxBytes;
  // An untimed GET waits as long as the platform allows: no stall limit either.
  if (timeoutSeconds > 0) LimitStalls(*request);
  co_await request->Send();
  // Both entries go once the answer is in: nothing looks them up again.
  HttpGetCallback ok, fail;
  if (auto it = httpGetDict.find(requestId); it != httpGetDict.end()) {
    ok = std::move(it->second);
    httpGetDict.erase(it);
  }
  if (auto it = httpGetErrorDict.find(requestId); it != httpGetErrorDict.end()) {
    fail = std::move(it->second);
    httpGetErrorDict.erase(it);
  }
  if (auto it = answerDict_.find(requestId); it != answerDict_.end()) {
    AnswerCallback answered = std::move(it->second);
    answerDict_.erase(it);
    const bool failed = Failed(*request);
    if (answered)
      answered(requestId, Answer{!failed, request->responseCode(), request->exceededMaxBytes(),
                                 failed ? request->error() : request->text()});
    co_return;
  }
  if (Failed(*request)) {
    if (fail) fail(requestId, request->error());
  } else if (ok) {
    ok(requestId, request->text());
  }
}

void HttpTool::HttpPost(const std::string& url, const std::string& jsonData) {
  Log::Info("HttpPost url:" + Engine::AddressForLog(url) + " jsonData length = " + std::to_string(jsonData.size()));
  StartCoroutine(JsonPostRoutine(url, jsonData, timeOut));
}

// The time-out is fixed by the caller, so changing timeOut later leaves this POST alone. A failure
// is only logged; httpError is not called.
Engine::Routine HttpTool::JsonPostRoutine(std::string url, std::string jsonData, int timeoutSeconds) {
  auto request = WebRequest::Post(std::move(url), std::move(jsonData));
  request->SetRequestHeader("Content-Type", "application/json");
  request->timeout = timeoutSeconds;
  Log::Info("123");
  co_await request->Send();
  if (Failed(*request)) {
    Log::Warning(Printable(request->error()) + "\n" + "response body: " + BodySize(*request));
    co_return;
  }
  Log::Info("downloadHandler text: " + BodySize(*request));
  if (netHttpPostContent) netHttpPostContent(request->text());
}

void HttpTool::HttpPost(const std::string& url, const std::map<std::string, std::string>& dic) {
  // The map iterates in key order, so "a" is encoded before "b" whichever was added first.
  std::vector<std::pair<std::string, std::string>> fields(dic.begin(), dic.end());
  StartCoroutine(FormPostRoutine(url, Engine::FormEncode(fields)));
}

Engine::Routine HttpTool::FormPostRoutine(std::string url, std::string body) {
  auto request = WebRequest::Post(std::move(url), std::move(body));
  request->SetRequestHeader("Content-Type", "application/json");
  co_await request->Send();
  if (Failed(*request)) {
    // An unset std::function throws when called, hence the test.
    if (httpError) httpError(request->error());
    Log::Warning(Printable(request->error()) + "\n" + "response body: " + BodySize(*request));
    co_return;
  }
  if (netHttpPostContent) netHttpPostContent(request->text());
}

std::string HttpTool::UrlEncode(const std::string& text) { return Engine::UrlEncode(text); }

std::optional<std::string> HttpTool::UrlEncode(const std::optional<std::string>& text) {
  // Absent and empty stay distinct: an empty text still gives a present result.
  if (!text) return std::nullopt;
  return Engine::UrlEncode(*text);
}

}  // namespace Orvane
