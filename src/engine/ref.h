#pragma once
// Weak references to scene objects and components: they read as empty once the target is gone.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstddef>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace engine {

class Component;
class GameObject;

namespace detail {
// Originals (a component or an object, by the address the references keep of it) to their copies.
using CopyMap = std::unordered_map<const void*, std::shared_ptr<void>>;

// The references copied while a component is copied (its fields, in containers too): a copy of a
// template points its own into the copied tree with them, without any class listing its fields.
struct RefCopyLog {
    struct Copied {
        void* ref;
        void (*remap)(void* ref, const CopyMap& map);
        // What it points at now, by the address the map keys it by; null when empty.
        const void* (*target)(const void* ref);
    };
    std::vector<Copied> copied;
    // The log of the copy being made on this thread, if one is.
    static inline thread_local RefCopyLog* current = nullptr;
};
}  // namespace detail

[[noreturn]] inline void NullReference(const char* what) {
    std::fprintf(stderr, "fatal: use of an empty %s reference\n", what);
    std::abort();
}

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) { Reset(target); }
    template <class U>
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}
    Ref(const Ref& o) : weak_(o.weak_), ptr_(o.ptr_) { Logged(); }
    Ref& operator=(const Ref& o) {
        weak_ = o.weak_;
        ptr_ = o.ptr_;
        Logged();
        return *this;
    }
    Ref(Ref&&) noexcept = default;
    Ref& operator=(Ref&&) noexcept = default;

    void Reset(T* target) {
        if (target) {
            weak_ = target->weak_from_this();
            ptr_ = weak_.expired() ? nullptr : target;
        } else {
            weak_.reset();
            ptr_ = nullptr;
        }
    }
    T* get() const { return weak_.expired() ? nullptr : ptr_; }
    T* operator->() const {
        T* p = get();
        if (!p) NullReference("component");
        return p;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* o) const { return get() == o; }

private:
    void Logged() {
        if (auto* log = detail::RefCopyLog::current)
            log->copied.push_back({this, &RemapLogged, &TargetLogged});
    }
    static const void* TargetLogged(const void* ref) {
        return static_cast<const Ref*>(ref)->weak_.lock().get();
    }
    // The copy of the target is of the same class as the target, so T sits at the same place in
    // it: no need to know T here, which may be incomplete where a field is copied.
    static void RemapLogged(void* ref, const detail::CopyMap& map) {
        Ref& r = *static_cast<Ref*>(ref);
        const std::shared_ptr<const void> target = r.weak_.lock();
        if (!target) return;
        const auto it = map.find(target.get());
        if (it == map.end()) return;
        const std::ptrdiff_t at = reinterpret_cast<const char*>(r.ptr_) -
                                  static_cast<const char*>(target.get());
        r.weak_ = it->second;
        r.ptr_ = reinterpret_cast<T*>(static_cast<char*>(it->second.get()) + at);
    }

    template <class U>
    friend class Ref;
    std::weak_ptr<const void> weak_;
    T* ptr_ = nullptr;
};

using ObjRef = Ref<GameObject>;

}  // namespace engine
