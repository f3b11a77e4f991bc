// The requests an extension sends its native host, and the answers it gets. Parsing turns a
// message's bytes into a plain record first; nothing else sees JSON.
//
//   {"type":"download","url":U,"referrer":R,"cookie":C,"fileName":F}   one task
//   {"type":"downloads","items":[{...}, ...]}                           one hand-off of several
//   {"type":"ping"}                                                     is a window running?
//   any of them with "id", which the answer repeats
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::agent {

// Texts as the extension sent them (UTF-8); an absent field is empty.
struct DownloadItem {
  std::string url;
  std::string referrer;
  std::string cookie;
  std::string fileName;
};

enum class RequestType { download, downloads, ping };

// An "id" longer than this (as a string) is refused, so that an answer stays small.
inline constexpr std::size_t maxIdBytes = 1024;

struct Request {
  RequestType type = RequestType::ping;
  // One item for a download, every item of a downloads request in order.
  std::vector<DownloadItem> items;
};

// The answer's error codes.
namespace answerError {
inline constexpr std::string_view noWindow = "no-window";
inline constexpr std::string_view notResponding = "not-responding";
inline constexpr std::string_view refused = "refused";
inline constexpr std::string_view badRequest = "bad-request";
inline constexpr std::string_view tooLarge = "too-large";
}  // namespace answerError

struct Problem {
  std::string_view error;  // one of answerError
  std::string message;     // for a person: what was wrong
};

struct ParsedRequest {
  // The request's "id", when it had one that may be echoed (a string or a number), also
  // when the rest of it was refused.
  std::optional<nlohmann::ordered_json> id;
  std::optional<Request> request;  // set when the request is sound
  Problem problem;                 // otherwise why not
};

ParsedRequest parseRequest(std::string_view bytes);

// The answers, as the bytes of one message (no length).
std::string okAnswer(const std::optional<nlohmann::ordered_json>& id);
std::string pingAnswer(const std::optional<nlohmann::ordered_json>& id, bool window,
                       std::string_view version);
std::string problemAnswer(const std::optional<nlohmann::ordered_json>& id, const Problem& problem);

}  // namespace velmora::agent
