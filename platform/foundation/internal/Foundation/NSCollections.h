// NSArray / NSMutableArray, NSDictionary / NSMutableDictionary.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/StandInExport.h"
#include "objc/message.h"

struct NSArray : NSObject {
    std::vector<objc::Strong<>> items;
};

// Keys in a stable order: the order in which they were first inserted.
struct NSDictionary : NSObject {
    std::vector<std::pair<objc::Strong<>, objc::Strong<>>> entries;
};

// By message, indexes are NSUInteger as on the phone: send NSUInteger(i) to
// objectAtIndex:, objectAtIndexedSubscript:, insertObject:atIndex: and
// removeObjectAtIndex:; indexOfObject: answers NSUInteger, NSNotFound
// (2^63 - 1) when absent. An index past the end raises objc::Exception
// "NSRangeException"; a nil element or key raises "NSInvalidArgumentException".

namespace ns FOUNDATION_STANDIN_EXPORT {
// Autoreleased collections. ns::array leaves out nil elements; ns::dictionary is mutable.
id array(std::initializer_list<id> items);
id array(const std::vector<id>& items);
id mutableArray();
id dictionary();  // an empty NSMutableDictionary
bool isArray(id object);
bool isDictionary(id object);

// Read access without messages, for platform code: nil or the wrong kind gives empty.
std::vector<id> items(id array);
std::size_t count(id collection);
id at(id array, std::size_t index);

// Dictionaries with string keys.
id get(id dictionary, std::string_view key);
// The same, looking first where `place` says the key was found last (versions
// of one file keep their keys in one order), and noting where it was found.
id get(id dictionary, std::string_view key, std::size_t& place);
void set(id mutableDictionary, std::string_view key, id value);  // nil removes
std::vector<std::pair<id, id>> entries(id dictionary);
}  // namespace ns
