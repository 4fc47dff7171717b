#pragma once
// Weak references to scene objects and components: they read as empty once the target is gone.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace engine {

class Component;
class GameObject;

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
    template <class U>
    friend class Ref;
    friend class RefMap;
    std::weak_ptr<const void> weak_;
    T* ptr_ = nullptr;
};

using ObjRef = Ref<GameObject>;

}  // namespace engine
