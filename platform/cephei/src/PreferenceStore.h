// The per-process store behind every HBPreferences object of one identifier:
// the Foundation domain plus the variables bound to its keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/PreferenceDomain.h"
#include "objc/message.h"

namespace cephei {

class PreferenceStore {
public:
    // One per identifier and process, never destroyed: bound variables are
    // globals that may be read until the process ends.
    static PreferenceStore& forIdentifier(std::string_view identifier);

    const std::string& identifier() const { return identifier_; }

    id object(std::string_view key);  // +0, or nil when nothing is stored
    id snapshot();                    // +0 NSDictionary
    void setObject(std::string_view key, id value);  // nil removes
    void remove(std::string_view key);

    void bindBool(bool* variable, bool fallback, std::string_view key);
    void bindInteger(NSInteger* variable, NSInteger fallback, std::string_view key);
    void bindObject(id* variable, id fallback, std::string_view key);

    // Reloads from the file and rewrites every bound variable (the
    // "<identifier>/ReloadPrefs" notification lands here).
    void reload();

private:
    explicit PreferenceStore(std::string identifier);

    struct Binding {
        enum class Kind { Bool, Integer, Object };
        Binding(Kind kind, void* variable, std::string_view key) : kind(kind), variable(variable), key(key) {}
        Kind kind;
        void* variable;
        std::string key;
        bool boolDefault = false;
        NSInteger integerDefault = 0;
        objc::Strong<> objectDefault;
        std::size_t place = 0;  // where the key was found in the contents last
    };

    // Picks up a change of the file (or an own write, which needs no look at
    // the file) and, when the contents moved on since the variables were last
    // written, writes them again.
    void catchUp(ns::PreferenceDomain::Look look = ns::PreferenceDomain::Look::file);
    void apply(Binding& binding);
    void bind(Binding binding);

    std::string identifier_;
    ns::PreferenceDomain& domain_;
    std::vector<Binding> bindings_;
    std::uint64_t seenGeneration_ = ~std::uint64_t{0};  // of contents_; none yet
    objc::Strong<> contents_;  // the domain as last looked at (NSDictionary); null until first used
};

// Conversions for typed reads: numbers and strings convert, anything else
// (nil included) gives the fallback.
bool boolFrom(id value, bool fallback);
NSInteger integerFrom(id value, NSInteger fallback);

}  // namespace cephei
