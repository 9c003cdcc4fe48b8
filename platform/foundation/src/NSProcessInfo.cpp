// NSProcessInfo: the process's real argument list, its pid, name and
// environment.
//
// The arguments are taken in memory, as on the phone: the dynamic loader
// hands argc and argv to every initializer in .init_array, ours included, and
// that runs before any library that needs Foundation has its constructors
// called. So a tweak's load-time constructor can ask for them without a
// single file-system call. Only where no loader passed them (a static build,
// another C library) are they read from the kernel instead.
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "Foundation/Foundation.h"
#include "Internal.h"

extern char** environ;

namespace {

using objc::Strong;

// Given by the loader before anything else in this library runs; never written afterwards.
int givenArgumentCount = 0;
char** givenArguments = nullptr;

void takeArguments(int argc, char** argv, char**) {
    if (argc > 0 && argv) {
        givenArgumentCount = argc;
        givenArguments = argv;
    }
}

[[gnu::section(".init_array"), gnu::used]] void (*takeArgumentsAtLoad)(int, char**, char**) = takeArguments;

using namespace ns::detail;

id sharedProcessInfo(Class cls, SEL) {
    static id shared = [cls] {
        id object = class_createInstance(cls, 0);
        makeImmortal(object);
        return object;
    }();
    return shared;
}

// Made once: the arguments never change, and a tweak's constructor asks for
// them in every process it is loaded into.
id arguments(id, SEL) {
    static id list = [] {
        std::vector<Strong<>> items;
        for (const std::string& argument : processArguments()) items.push_back(Strong<>::adopt(newString(argument)));
        id array = newArray(std::move(items));
        makeImmortal(array);
        return array;
    }();
    return list;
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
        if (givenArguments) {
            for (int i = 0; i < givenArgumentCount && givenArguments[i]; ++i) list->emplace_back(givenArguments[i]);
            return list;
        }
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

std::string_view processNameFromArguments() {
    const auto& arguments = processArguments();
    if (arguments.empty()) return "process";
    const std::string_view launchPath = arguments.front();
    std::size_t slash = launchPath.rfind('/');
    return slash == std::string_view::npos ? launchPath : launchPath.substr(slash + 1);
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
