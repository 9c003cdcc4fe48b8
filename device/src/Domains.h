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

// How a domain reads as JSON. JSON has no dates or data, so they show as text:
// a date as ISO 8601 in UTC ("2026-01-01T00:00:00Z", "…T00:00:00.25Z" with a
// fraction of a second), data as lowercase hex in angle brackets ("<0a1b2c>"),
// as `defaults` shows data. The view is for reading: the file keeps the real
// values, and a write of one key leaves every other value as it was stored.

// The whole domain, {} when there is no file; nothing when the file cannot be parsed.
std::optional<nlohmann::json> readDomainFile(const std::filesystem::path& deviceFolder,
                                             const std::filesystem::path& file, std::string* problem = nullptr);

// Applies `change` to the domain's view under its lock and writes it whole and
// atomically; throws with the reason when it cannot. Whatever the change left
// equal in the view is written back as the file held it (dates and data to the
// bit, keys in their order); an unreadable file is set aside first.
void updateDomain(const std::filesystem::path& deviceFolder, const std::filesystem::path& file,
                  const std::function<void(nlohmann::json&)>& change);

// Replaces the domain with a property list (XML or binary, written back as it
// holds its values) or a JSON object; throws when the bytes are neither or
// not a dictionary.
void importDomainFile(const std::filesystem::path& deviceFolder, const std::filesystem::path& file,
                      const std::string& bytes);

// The domain's file as a property list: XML, or binary when it holds a date
// that XML cannot carry exactly.
std::string exportDomainFile(const std::filesystem::path& deviceFolder, const std::filesystem::path& file);

// A property list (XML or binary) as JSON (the view above), or nothing (with
// the reason) when the bytes are not one or fail the safety check.
std::optional<nlohmann::json> plistBytesToJson(const std::string& bytes, std::string* problem = nullptr);

}  // namespace device
