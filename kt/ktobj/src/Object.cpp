// kt::ComObject's reference count, kt::Object's default operations and the interface map lookup.
#include <windows.h>

#include <cxxabi.h>

#include <cstdlib>
#include <functional>

#include "kt/Exception.h"
#include "kt/Object.h"
#include "kt/String.h"

namespace kt {

// Provides the counting, the default comparisons and the interface lookup that counted classes
// build on. A lookup walks the class's map in order until an entry with a null cast: a plain entry
// answers for its own id, while a chain entry searches a base class's map with the pointer cast to
// that base, and the first match wins. Counts start at zero, so a new object needs an AddRef
// before a Release can delete it. Equality, order and hash all rest on the object's address unless
// a class overrides them.
void* InterfaceMapLookup(void* self, const InterfaceMapEntry* map, const InterfaceId& iid) {
    if (self == nullptr || map == nullptr) return nullptr;
    for (const InterfaceMapEntry* entry = map; entry->cast != nullptr; ++entry) {
        if (entry->chain != nullptr) {
            if (void* found = InterfaceMapLookup(entry->cast(self), entry->chain(), iid)) return found;
        } else if (*entry->iid == iid) {
            return entry->cast(self);
        }
    }
    return nullptr;
}

ComObject::ComObject() noexcept : refCount_(0) {}
// References to the source are not references to the copy, so the copy starts at zero; assignment
// likewise leaves the target's count alone.
ComObject::ComObject(const ComObject&) noexcept : refCount_(0) {}
ComObject& ComObject::operator=(const ComObject&) noexcept { return *this; }
ComObject::~ComObject() = default;

uint32_t ComObject::AddRef() { return static_cast<uint32_t>(::InterlockedIncrement(&refCount_)); }

uint32_t ComObject::Release() {
    long count = ::InterlockedDecrement(&refCount_);
    if (count == 0) delete this;
    // The object may be gone by now, so only the local count is used.
    return static_cast<uint32_t>(count < 0 ? 0 : count);
}

Object::Object() noexcept = default;
Object::Object(const Object& other) noexcept : ComObject(other), IKTComparable() {}
Object& Object::operator=(const Object& other) noexcept {
    ComObject::operator=(other);
    return *this;
}
Object::~Object() = default;

int32_t Object::QueryInterface(const InterfaceId& iid, void** object) {
    return QueryInterfaceFromMap(this, iid, object);
}
uint32_t Object::AddRef() { return ComObject::AddRef(); }
uint32_t Object::Release() { return ComObject::Release(); }

Object* Object::clone() const {
    String message(L"Objects of this class cannot be copied: ");
    message += toString();
    throw ResultException(static_cast<long>(E_NOTIMPL), message);
}

int32_t Object::compareTo(const Object* other) const {
    if (other == this) return 0;
    if (other == nullptr) return 1;
    // std::less orders unrelated pointers consistently, which the plain operator does not
    // guarantee.
    return std::less<const Object*>()(this, other) ? -1 : 1;
}

bool Object::equals(const Object* other) const { return other == this; }

const std::type_info& Object::getClass() const { return typeid(*this); }

uint32_t Object::hashCode() const {
    uintptr_t address = reinterpret_cast<uintptr_t>(this);
    // Alignment leaves the lowest address bits alike, so higher bits are mixed in: 0x1230 gives
    // 0x1230 ^ 0x123 = 0x1313.
    return static_cast<uint32_t>(address ^ (address >> 4));
}

String Object::toString() const {
    int status = 0;
    char* demangled = abi::__cxa_demangle(getClass().name(), nullptr, nullptr, &status);
    String text(status == 0 && demangled ? demangled : getClass().name());
    // free accepts null, so a failed demangling needs no case of its own.
    std::free(demangled);
    wchar_t address[16];
    ::wsprintfW(address, L"@%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    text += address;
    return text;
}

int32_t Object::CompareTo(IKTUnknown* other) {
    if (other == nullptr) return 1;
    void* view = nullptr;
    // An object without the Object view cannot be compared by address here and gets the same
    // answer as null.
    if (other->QueryInterface(Object::IID, &view) != KT_S_OK || view == nullptr) return 1;
    // A successful query has added a reference; adopting it gives it back when the comparison is
    // done.
    Reference<Object> held = Reference<Object>::adopt(static_cast<Object*>(view));
    return compareTo(held.get());
}

uint32_t Object::HashCode() { return hashCode(); }

}  // namespace kt
