// Preference domains read and written from outside the device's processes,
// the way `defaults` does: the same file, the same lock file beside it, the
// same whole-file atomic replacement as the processes' own Foundation (the
// protocol is domainfile's), confined to the device folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace device {

std::filesystem::path domainFile(const std::filesystem::path& deviceFolder, const std::string& domain);

// The whole domain, {} when there is no file; nothing when the file cannot be parsed.
std::optional<nlohmann::json> readDomainFile(const std::filesystem::path& deviceFolder,
                                             const std::filesystem::path& file, std::string* problem = nullptr);

// Applies `change` to the domain under its lock and writes it whole and
// atomically; throws with the reason when it cannot. A file holding dates or
// data (which JSON cannot carry) is first copied aside.
void updateDomain(const std::filesystem::path& deviceFolder, const std::filesystem::path& file,
                  const std::function<void(nlohmann::json&)>& change);

// A property list (XML or binary) as JSON, or nothing (with the reason) when the
// bytes are not one or fail the safety check; *leftOut tells that dates or data
// were shown as "<date>" / "<data>".
std::optional<nlohmann::json> plistBytesToJson(const std::string& bytes, std::string* problem = nullptr,
                                               bool* leftOut = nullptr);

// Property-list bytes (XML) for a JSON value: objects become dictionaries,
// integers integers, reals reals, booleans booleans, strings strings, arrays arrays.
std::string jsonToPlistXml(const nlohmann::json& value);

}  // namespace device
