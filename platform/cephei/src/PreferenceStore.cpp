#include "PreferenceStore.h"

#include <map>
#include <memory>
#include <mutex>

#include "Foundation/DarwinNotify.h"
#include "Foundation/NSCollections.h"
#include "Foundation/NSNumber.h"
#include "Foundation/NSString.h"

namespace cephei {

namespace {

std::map<std::string, PreferenceStore*, std::less<>>& registry() {
    // Leaked on purpose: the stores outlive static destruction, like the
    // globals they write into.
    static auto* stores = new std::map<std::string, PreferenceStore*, std::less<>>;
    return *stores;
}

void reloadPrefsArrived(CFNotificationCenterRef, void* observer, CFStringRef, const void*, CFDictionaryRef) {
    static_cast<PreferenceStore*>(observer)->reload();
}

}  // namespace

bool boolFrom(id value, bool fallback) {
    if (ns::isNumber(value) || ns::isString(value)) return ns::boolValue(value);
    return fallback;
}

NSInteger integerFrom(id value, NSInteger fallback) {
    if (ns::isNumber(value) || ns::isString(value)) return static_cast<NSInteger>(ns::integerValue(value));
    return fallback;
}

PreferenceStore& PreferenceStore::forIdentifier(std::string_view identifier) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    auto& stores = registry();
    auto found = stores.find(identifier);
    if (found != stores.end()) return *found->second;
    auto* store = new PreferenceStore(std::string(identifier));
    stores.emplace(store->identifier_, store);
    return *store;
}

PreferenceStore::PreferenceStore(std::string identifier)
    : identifier_(std::move(identifier)), domain_(ns::PreferenceDomain::named(identifier_)) {
    objc::AutoreleasePool pool;
    CFNotificationCenterAddObserver(CFNotificationCenterGetDarwinNotifyCenter(), this, reloadPrefsArrived,
                                    ns::string(identifier_ + "/ReloadPrefs"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
}

void PreferenceStore::catchUp(ns::PreferenceDomain::Look look) {
    // One look at the file; the domain reads it again only when it changed,
    // and the contents are copied, and the variables written, only when they
    // moved on.
    id fresh = domain_.snapshotIfNewer(seenGeneration_, look);
    if (!fresh) return;
    contents_.reset(fresh);
    for (Binding& binding : bindings_) apply(binding);
}

void PreferenceStore::apply(Binding& binding) {
    id stored = ns::get(contents_, binding.key, binding.place);
    switch (binding.kind) {
        case Binding::Kind::Bool:
            *static_cast<bool*>(binding.variable) = boolFrom(stored, binding.boolDefault);
            break;
        case Binding::Kind::Integer:
            *static_cast<NSInteger*>(binding.variable) = integerFrom(stored, binding.integerDefault);
            break;
        case Binding::Kind::Object: {
            id* slot = static_cast<id*>(binding.variable);
            id value = stored ? stored : binding.objectDefault.get();
            if (*slot == value) break;
            objc_retain(value);
            objc_release(*slot);
            *slot = value;
            break;
        }
    }
}

void PreferenceStore::reload() {
    objc::AutoreleasePool pool;
    catchUp(ns::PreferenceDomain::Look::announced);
}

// Reads answer from the contents in memory, as the phone's store does: a
// write by another process reaches them with the reload notification, not
// with the next read. Only the first use reads the file.
id PreferenceStore::object(std::string_view key) {
    catchUp(contents_ ? ns::PreferenceDomain::Look::none : ns::PreferenceDomain::Look::file);
    return objc_autorelease(objc_retain(ns::get(contents_, key)));
}

id PreferenceStore::snapshot() {
    catchUp();
    return objc_autorelease(objc_retain(contents_.get()));
}

void PreferenceStore::setObject(std::string_view key, id value) {
    domain_.setObject(key, value);
    catchUp(ns::PreferenceDomain::Look::none);
}

void PreferenceStore::remove(std::string_view key) {
    domain_.remove(key);
    catchUp(ns::PreferenceDomain::Look::none);
}

// The variable holds the current value before the registration returns. As
// with the phone's store, the contents are read once when the store is first
// used and then follow its own writes and the reload notification, so a
// start-up that binds many variables reads the file once and looks at it once.
void PreferenceStore::bind(Binding binding) {
    if (!contents_) catchUp();
    apply(binding);
    bindings_.push_back(std::move(binding));
}

void PreferenceStore::bindBool(bool* variable, bool fallback, std::string_view key) {
    if (!variable) return;
    Binding binding{Binding::Kind::Bool, variable, std::string(key)};
    binding.boolDefault = fallback;
    bind(std::move(binding));
}

void PreferenceStore::bindInteger(NSInteger* variable, NSInteger fallback, std::string_view key) {
    if (!variable) return;
    Binding binding{Binding::Kind::Integer, variable, std::string(key)};
    binding.integerDefault = fallback;
    bind(std::move(binding));
}

void PreferenceStore::bindObject(id* variable, id fallback, std::string_view key) {
    if (!variable) return;
    Binding binding{Binding::Kind::Object, variable, std::string(key)};
    binding.objectDefault.reset(fallback);
    bind(std::move(binding));
}

}  // namespace cephei
