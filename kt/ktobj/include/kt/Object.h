// The root of the class library: interface ids, the counted-interface base, interface maps, kt::Object and kt::Reference.
#pragma once

#include <kt/Export.h>

#include <cstdint>
#include <typeinfo>

namespace kt {

class String;

// 128-bit interface identifier, compared by value.
struct InterfaceId {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(InterfaceId) == 16, "interface ids are 16 bytes");

constexpr bool operator==(const InterfaceId& a, const InterfaceId& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i]) return false;
    }
    return true;
}
constexpr bool operator!=(const InterfaceId& a, const InterfaceId& b) { return !(a == b); }

// Results of QueryInterface.
constexpr int32_t KT_S_OK = 0;
constexpr int32_t KT_E_NOINTERFACE = static_cast<int32_t>(0x80004002u);
constexpr int32_t KT_E_POINTER_NULL = static_cast<int32_t>(0x80004003u);

// Every counted interface starts with these three operations; views forward them to the object itself.
class IKTUnknown {
 public:
    static constexpr InterfaceId IID{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    // On success stores the view with one added reference; otherwise stores null and returns KT_E_NOINTERFACE.
    virtual int32_t QueryInterface(const InterfaceId& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

 protected:
    ~IKTUnknown() = default;
};

// Ordering and hashing view of an object.
class IKTComparable : public IKTUnknown {
 public:
    static constexpr InterfaceId IID{0xb20abd38, 0x08d0, 0x4c14, {0x9e, 0x90, 0xc6, 0x1d, 0x4d, 0xcf, 0x08, 0x8a}};
    virtual int32_t CompareTo(IKTUnknown* other) = 0;
    virtual uint32_t HashCode() = 0;

 protected:
    ~IKTComparable() = default;
};

// One row of a class's interface map. `cast` turns a pointer to the map's class into the view (or, for a chained
// base map, into that base); `chain` is set for a base class whose own map is searched too. The map ends with a row
// whose cast is null.
struct InterfaceMapEntry {
    const InterfaceId* iid;
    void* (*cast)(void* self);
    const InterfaceMapEntry* (*chain)();
};

// The class library's map lookup: the view of `self` (a pointer to the map's class) for `iid`, or null.
KTOBJ_API void* InterfaceMapLookup(void* self, const InterfaceMapEntry* map, const InterfaceId& iid);

namespace detail {
template <typename Class, typename Target>
void* CastTo(void* self) {
    return static_cast<void*>(static_cast<Target*>(static_cast<Class*>(self)));
}
template <typename Class, typename Via, typename Target>
void* CastVia(void* self) {
    return static_cast<void*>(static_cast<Target*>(static_cast<Via*>(static_cast<Class*>(self))));
}
}  // namespace detail

// Interface map of a class: KT_BEGIN_INTERFACE_MAP(Class) rows... KT_END_INTERFACE_MAP() inside the class body.
#define KT_BEGIN_INTERFACE_MAP(Class)                       \
    static const ::kt::InterfaceMapEntry* GetComIntfMap() { \
        using KtMapClass = Class;                           \
        static const ::kt::InterfaceMapEntry kt_interface_map[] = {
// A view the class derives from once.
#define KT_INTERFACE_ENTRY(Interface) {&Interface::IID, &::kt::detail::CastTo<KtMapClass, Interface>, nullptr},
// A view reached through one of several bases that derive from it (for IKTUnknown, say).
#define KT_INTERFACE_ENTRY_VIA(Interface, Via) \
    {&Interface::IID, &::kt::detail::CastVia<KtMapClass, Via, Interface>, nullptr},
// The map of a base class, searched after the rows before it.
#define KT_CHAIN_INTERFACE_MAP(Base) {nullptr, &::kt::detail::CastTo<KtMapClass, Base>, &Base::GetComIntfMap},
#define KT_END_INTERFACE_MAP()    \
    { nullptr, nullptr, nullptr } \
    }                             \
    ;                             \
    return kt_interface_map;      \
    }

// QueryInterface from a class's map: the view with one added reference on `self`.
template <typename Class>
int32_t QueryInterfaceFromMap(Class* self, const InterfaceId& iid, void** object) {
    if (object == nullptr) return KT_E_POINTER_NULL;
    *object = InterfaceMapLookup(static_cast<void*>(self), Class::GetComIntfMap(), iid);
    if (*object == nullptr) return KT_E_NOINTERFACE;
    self->AddRef();
    return KT_S_OK;
}

// The reference count. A new object holds no reference; the Release that brings the count to zero deletes it.
class KTOBJ_API ComObject : public IKTUnknown {
 public:
    uint32_t AddRef() override;
    uint32_t Release() override;
    virtual ~ComObject();

 protected:
    ComObject() noexcept;
    // A copy is a new object: it starts without references.
    ComObject(const ComObject&) noexcept;
    ComObject& operator=(const ComObject&) noexcept;

 private:
    volatile long refCount_;
};

// The base of every class-library object. Virtual operations, in slot order: QueryInterface, AddRef, Release, the
// destructor, clone, compareTo, equals, getClass, hashCode, toString.
class KTOBJ_API Object : public ComObject, public IKTComparable {
 public:
    static constexpr InterfaceId IID{0xee7d2820, 0x5e77, 0x4a12, {0xa8, 0x34, 0xfe, 0x67, 0xb3, 0x2e, 0x6e, 0xb7}};

    int32_t QueryInterface(const InterfaceId& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    ~Object() override;
    // A new, unreferenced copy; throws kt::Exception for classes that cannot be copied.
    virtual Object* clone() const;
    // Negative, zero or positive; the base orders distinct objects by identity.
    virtual int32_t compareTo(const Object* other) const;
    // The base compares identity.
    virtual bool equals(const Object* other) const;
    virtual const std::type_info& getClass() const;
    virtual uint32_t hashCode() const;
    // The object's text; the base gives the class name and the object's address.
    virtual String toString() const;

    // The IKTComparable view.
    int32_t CompareTo(IKTUnknown* other) override;
    uint32_t HashCode() override;

    KT_BEGIN_INTERFACE_MAP(Object)
    KT_INTERFACE_ENTRY_VIA(IKTUnknown, ComObject)
    KT_INTERFACE_ENTRY(Object)
    KT_INTERFACE_ENTRY(IKTComparable)
    KT_END_INTERFACE_MAP()

 protected:
    Object() noexcept;
    Object(const Object&) noexcept;
    Object& operator=(const Object&) noexcept;
};

// Holds one reference to a counted object (or none). Taking a pointer adds a reference; adopt() takes over one the
// caller already holds, such as a counted value returned by the library.
template <typename T>
class Reference {
 public:
    Reference() noexcept = default;
    explicit Reference(T* object) noexcept : object_(object) {
        if (object_) object_->AddRef();
    }
    Reference(const Reference& other) noexcept : Reference(other.object_) {}
    Reference(Reference&& other) noexcept : object_(other.detach()) {}
    ~Reference() { reset(); }

    Reference& operator=(const Reference& other) noexcept {
        reset(other.object_);
        return *this;
    }
    Reference& operator=(Reference&& other) noexcept {
        if (this != &other) {
            T* taken = other.detach();
            reset();
            object_ = taken;
        }
        return *this;
    }

    static Reference adopt(T* object) noexcept {
        Reference held;
        held.object_ = object;
        return held;
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Holds `object` instead (adding its reference first, so resetting to the same object is safe).
    void reset(T* object = nullptr) noexcept {
        if (object) object->AddRef();
        T* old = object_;
        object_ = object;
        if (old) old->Release();
    }

    // Gives up the reference without releasing it.
    T* detach() noexcept {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

 private:
    T* object_ = nullptr;
};

}  // namespace kt
