// NSProcessInfo: the process's real argument list (read from the kernel, so it
// is right even inside a library's load-time constructor), its pid, name and
// environment.
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "Foundation/Foundation.h"
#include "Internal.h"

extern char** environ;

namespace {

using objc::Strong;
using namespace ns::detail;

id sharedProcessInfo(Class cls, SEL) {
    static id shared = [cls] {
        id object = class_createInstance(cls, 0);
        makeImmortal(object);
        return object;
    }();
    return shared;
}

id arguments(id, SEL) {
    std::vector<Strong<>> items;
    for (const std::string& argument : processArguments()) items.push_back(Strong<>::adopt(newString(argument)));
    return objc_autorelease(newArray(std::move(items)));
}

int processIdentifier(id, SEL) { return static_cast<int>(::getpid()); }

id processName(id, SEL) { return ns::string(processNameFromArguments()); }

id environment(id, SEL) {
    id result = objc_autorelease(newDictionary({}, classes().NSMutableDictionary));
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::size_t equals = text.find('=');
        if (equals != std::string_view::npos) ns::set(result, text.substr(0, equals), ns::string(text.substr(equals + 1)));
    }
    return objc_autorelease(newDictionary(objc::storage<NSDictionary>(result)->entries));
}

}  // namespace

namespace ns::detail {

const std::vector<std::string>& processArguments() {
    static const std::vector<std::string>* arguments = [] {
        auto* list = new std::vector<std::string>;
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t start = 0;
        while (start < all.size()) {
            std::size_t end = all.find('\0', start);
            if (end == std::string::npos) end = all.size();
            list->push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return list;
    }();
    return *arguments;
}

std::string processNameFromArguments() {
    const auto& arguments = processArguments();
    if (arguments.empty()) return "process";
    const std::string& launchPath = arguments.front();
    std::size_t slash = launchPath.rfind('/');
    return slash == std::string::npos ? launchPath : launchPath.substr(slash + 1);
}

void registerProcessInfo() {
    objc::ClassBuilder<NSObject>("NSProcessInfo", "NSObject")
        .classMethod("processInfo", ::sharedProcessInfo)
        .method("arguments", ::arguments)
        .method("processIdentifier", ::processIdentifier)
        .method("processName", ::processName)
        .method("environment", ::environment)
        .registerClass();
}

}  // namespace ns::detail
