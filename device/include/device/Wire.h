// The wire between the driver and the device's processes: one request, one
// answer, each a JSON object framed by a 4-byte big-endian length. Frames are
// bounded so that a confused or hostile peer cannot make a process allocate
// without limit; a frame that is too long, not JSON, or not an object gets an
// error answer and the connection stays usable.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace device::wire {

using Json = nlohmann::json;

inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;

// {"ok": false, "error": text}
Json error(const std::string& text);

// The text of a message, as dump() spells it (invalid UTF-8 replaced). Flat
// objects of booleans, numbers and plain ASCII strings, as most answers are,
// are spelled directly; anything else goes through dump().
std::string encode(const Json& message);
// Its inverse: the message a text holds, or a discarded value when it holds
// none, as Json::parse gives them. Flat objects like those, as requests are,
// are read directly; anything else goes through Json::parse.
Json decode(std::string_view text);

// Reads one frame. Returns the raw payload, or nothing on end of stream,
// timeout or a transport error (described in *problem). An oversized frame
// is drained and reported through *problem with the payload left empty and
// the function returning an empty string, so the caller can answer it.
enum class ReadStatus { ok, closed, timeout, oversized, failed };
ReadStatus readFrame(int fd, std::string& payload, std::chrono::milliseconds timeout);
bool writeFrame(int fd, const std::string& payload);

// Parses a payload into a request object, or gives the error answer for it.
std::optional<Json> parseRequest(std::string_view payload, Json& errorAnswer);

// Unix-domain sockets in folders that only this user can open.
int listenAt(const std::filesystem::path& socketPath, std::string* problem = nullptr);
int connectTo(const std::filesystem::path& socketPath, std::string* problem = nullptr);
// Makes the folder (and parents) and restricts it to its owner (0700).
bool makePrivateFolder(const std::filesystem::path& folder, std::string* problem = nullptr);

// One request and its answer on a fresh connection; transport failures come
// back as error answers.
Json call(const std::filesystem::path& socketPath, const Json& request,
          std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace device::wire
