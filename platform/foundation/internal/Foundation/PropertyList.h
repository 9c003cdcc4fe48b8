// Property lists on device paths, read with libplist (XML and binary) and
// written as XML, atomically: a temporary file in the same folder, created
// exclusively, flushed and renamed over the target. A failed write leaves the
// old file as it was. Each replacement moves the file's modification time
// forward, so a reader comparing (inode, size, mtime) always sees the change.
// Dictionaries, arrays, strings, numbers, dates and data are read and written.
// A file written for an object (writeToFile:) holds dates to the whole second,
// as the phone's XML does; the bytes of a preference domain keep each date's
// double exactly, in the binary format when XML cannot carry it (a fraction
// of a second, a year outside 1900-9999), as the phone's domains are binary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Foundation/StandInExport.h"
#include "objc/message.h"

namespace ns FOUNDATION_STANDIN_EXPORT {

// Objects made from a property list (autoreleased), or nil when the file is
// missing, unreadable or not a property list; *error tells why.
id readPropertyList(std::string_view devicePath, std::string* error = nullptr);
// The same for a file whose place on the host the caller has checked already.
id readPropertyListAtHostPath(const std::string& hostPath, std::string* error = nullptr);

// Converts between objects and property-list bytes.
id propertyListFromBytes(std::string_view bytes, std::string* error = nullptr);
// The two readers behind it, for the tests that hold them to each other: the
// one-pass reader of the plain XML form (nil for bytes in any other form) and
// the general one (the bounded check, then libplist).
id plainPropertyListFromBytes(std::string_view bytes);
id generalPropertyListFromBytes(std::string_view bytes, std::string* error = nullptr);
// The one-pass reader as it reads a file past its own limits once the check
// has passed it (nil when the check refuses it, or it is not plain).
id plainPropertyListFromCheckedBytes(std::string_view bytes);
// The plain reader taking successive versions of one file as a domain's
// reloads do: each version after the first read again through the value it
// changed where that applies, whole otherwise. What it makes of the last;
// *lastReadAgain tells whether that one was read through the changed value.
id plainPropertyListThroughVersions(const std::vector<std::string_view>& versions, bool* lastReadAgain = nullptr);
// XML (dates to the whole second), as a listing shows it.
bool propertyListToXml(id object, std::string& out, std::string* error = nullptr);
// Whether a property list can hold the object; false with the reason when not.
bool propertyListCanHold(id object, std::string* error = nullptr);
// The bytes of a file: XML, or binary when XML would change a date.
bool propertyListToFileBytes(id object, std::string& out, std::string* error = nullptr);

// Writes atomically; false (with a reason) when the object cannot be a plist or the write fails.
bool writePropertyList(id object, std::string_view devicePath, std::string* error = nullptr);

}  // namespace ns
