// Usage: tweak_test_host [--case NAME] [--rtl]
// Started with argv[0] set to a device launch path and WENDLOW_DEVICE_ROOT set
// to the device folder. Prints one JSON object on standard output.
#include <dlfcn.h>

#include <iostream>
#include <map>
#include <string>

#include "Foundation/Foundation.h"
#include "Host.h"
#include "Trace.h"
#include "objc/message.h"
#include "substrate/loader.h"

using nlohmann::json;
using objc::send;

namespace host {

namespace {

// Stays null until main() finds that Wendlow loaded. fromModule(), symbol() and stateRecord()
// check it first, so a failed load still gives a report, with nulls in place of the tweak's state.
void* module = nullptr;

const char* const kWatchedClasses[] = {"UINavigationController", "UIView", "UIViewController"};

// Holds its own copies of the names and attributes, so a snapshot outlives the runtime lists it
// was read from. Implementations are kept as bare addresses, which is enough to tell a replaced
// method from an untouched one.
struct ClassSnapshot {
    std::map<std::string, IMP> methods;
    std::map<std::string, std::string> properties;
};

// class_copyMethodList lists a class's own methods and leaves out inherited ones. A method that a
// tweak adds over an inherited one therefore counts as new on that class, not as a replacement.
std::map<std::string, ClassSnapshot> snapshot() {
    std::map<std::string, ClassSnapshot> result;
    for (const char* name : kWatchedClasses) {
        Class cls = objc_getClass(name);
        ClassSnapshot& entry = result[name];
        unsigned count = 0;
        Method* methods = class_copyMethodList(cls, &count);
        for (unsigned i = 0; i < count; ++i) {
            entry.methods[sel_getName(method_getName(methods[i]))] = method_getImplementation(methods[i]);
        }
        // The copied list belongs to the caller. The selector names were turned into std::string
        // above, so nothing in the entry points into it.
        std::free(methods);
        objc_property_t* properties = class_copyPropertyList(cls, &count);
        for (unsigned i = 0; i < count; ++i) {
            entry.properties[property_getName(properties[i])] = property_getAttributes(properties[i]);
        }
        std::free(properties);
    }
    return result;
}

// dladdr names the image that holds the address, and dlopen with RTLD_NOLOAD turns that path into
// the handle of an image already loaded, without loading one. Equal handles mean the same library,
// however the path is spelled. An address in no known image gives false.
bool fromModule(IMP imp) {
    Dl_info info{};
    if (!module || !dladdr(reinterpret_cast<void*>(imp), &info)) return false;
    void* owner = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    bool mine = owner == module;
    // A successful RTLD_NOLOAD call still adds a reference to the image, so it is given back here.
    if (owner) dlclose(owner);
    return mine;
}

// What start-up changed on the three classes, from the runtime itself.
json changes(const std::map<std::string, ClassSnapshot>& before) {
    json result = json::object();
    auto after = snapshot();
    for (const char* name : kWatchedClasses) {
        json methods = json::object();
        for (const auto& [selector, imp] : after[name].methods) {
            auto old = before.at(name).methods.find(selector);
            // A method is skipped only if it was there before with the same implementation. One
            // with a different address is reported with "new" false, and one that was absent with
            // "new" true.
            if (old != before.at(name).methods.end() && old->second == imp) continue;
            methods[selector] = {{"new", old == before.at(name).methods.end()}, {"fromTweak", fromModule(imp)}};
        }
        json properties = json::object();
        for (const auto& [property, attributes] : after[name].properties) {
            // Properties are compared by name alone, so what is listed here is what was added.
            if (!before.at(name).properties.count(property)) properties[property] = attributes;
        }
        result[name] = {{"methods", methods}, {"properties", properties}};
    }
    return result;
}

template <class T>
T* symbol(const char* name) {
    // dlsym gives the address of the variable, so T is the variable's own type and has to match
    // its declaration in the tweak; nothing checks that. For a variable that is itself a pointer,
    // such as an id, the caller dereferences once more.
    return module ? static_cast<T*>(dlsym(module, name)) : nullptr;
}

json stateRecord() {
    // Becomes JSON null, which differs from the object of null fields a loaded library without
    // these symbols would give.
    if (!module) return nullptr;
    json state = json::object();
    for (const char* name : {"enabled", "backGestureOnWholePageEnabled", "restorePreviousVCEnabled",
                             "hapticFeedbackEnabled", "springboardInjectionEnabled",
                             "shouldRecognizeSimultaneousGestures"}) {
        bool* variable = symbol<bool>(name);
        // Null says the library exports no such variable, while false is a value read from one
        // that exists.
        state[name] = variable ? json(*variable) : json(nullptr);
    }
    NSInteger* strength = symbol<NSInteger>("hapticFeedbackStrength");
    state["hapticFeedbackStrength"] = strength ? json(*strength) : json(nullptr);
    id* preferences = symbol<id>("preferences");
    // Null covers both a missing symbol and a variable that is still nil. Otherwise the class name
    // of the object is reported, not its contents.
    state["preferences"] = preferences && *preferences ? json(class_getName(object_getClass(*preferences)))
                                                       : json(nullptr);
    id* appName = symbol<id>("appName");
    state["appName"] = appName && *appName ? json(ns::text(*appName)) : json(nullptr);
    json slots = json::object();
    for (const char* name : {"previousLayoutTopViewController", "previousViewDidLoad",
                             "previousPopViewControllerAnimated", "previousSetViewControllers",
                             "previousFinishInteractiveTransition"}) {
        void** slot = symbol<void*>(name);
        // Three answers are possible: null without the symbol, false for a slot still empty, true
        // for one that has been filled in.
        slots[name] = slot ? json(*slot != nullptr) : json(nullptr);
    }
    state["slots"] = slots;
    state["functions"] = {{"setDefaultBlacklistedApps", dlsym(module, "setDefaultBlacklistedApps") != nullptr},
                          {"migrateAppListToAltList", dlsym(module, "migrateAppListToAltList") != nullptr}};
    return state;
}

}  // namespace

void* tweakModule() { return module; }

}  // namespace host

int main(int argc, char** argv) {
    host::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // A --case in last place has no name after it, so it falls through to the unknown argument
        // branch and exits with 2.
        if (argument == "--case" && i + 1 < argc) options.caseName = argv[++i];
        else if (argument == "--rtl") options.rightToLeft = true;
        else if (argument == "--unprimed") options.unprimed = true;
        else {
            std::cerr << "tweak_test_host: unknown argument " << argument << "\n";
            return 2;
        }
    }

    objc::AutoreleasePool pool;
    // What the process is was settled when it started; asking now keeps the
    // answers' own file reads out of what the tweaks are seen to do. Unprimed,
    // the tweaks are the first to ask, as in an app nothing else asked yet.
    if (!options.unprimed) {
        // The answers are dropped; the calls are made for the reads they cause.
        send<id>(send<id>(objc::cls("NSProcessInfo"), "processInfo"), "arguments");
        send<id>(send<id>(objc::cls("NSBundle"), "mainBundle"), "bundleIdentifier");
    }
    host::prepare(options);

    // Taken after prepare(), so changes the host makes there do not count as the tweaks', and
    // before the loader runs.
    auto before = host::snapshot();
    host::startRecording(options.unprimed);
    MSLoadTweaks();
    host::stopRecording();

    json report;
    json loads = json::array();
    for (const auto& load : substrate::loadedTweaks()) {
        loads.push_back({{"name", load.name}, {"result", substrate::describe(load.result)}, {"detail", load.detail}});
        if (load.name == "Wendlow" && load.result == substrate::TweakLoad::Result::Loaded) {
            if (auto path = device::hostPath(load.devicePath)) {
                // Gets a handle to the copy the loader brought in. It is not closed, so the symbol
                // addresses and the comparison in fromModule() hold for the rest of the run.
                host::module = dlopen(path->c_str(), RTLD_NOW | RTLD_NOLOAD);
            }
        }
    }
    report["loads"] = loads;
    report["state"] = host::stateRecord();
    json extensions = json::array();
    for (const auto& e : host::recordedExtensions()) {
        extensions.push_back({{"kind", e.kind}, {"class", e.className}, {"name", e.name}, {"detail", e.detail}});
    }
    report["extensions"] = extensions;
    report["changes"] = host::changes(before);
    report["fileAccesses"] = host::recordedFileAccesses();
    // Runs last, so the state, extensions, changes and file accesses above describe start-up alone
    // and not what the case does.
    if (!options.caseName.empty()) report["case"] = host::runCase(options);
    std::cout << report.dump() << std::endl;
    return 0;
}
