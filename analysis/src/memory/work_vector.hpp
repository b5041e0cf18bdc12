// A vector whose growth leaves new elements of a trivial type uninitialised,
// for arrays that are sized ahead and then written element by element: resize()
// then costs no clearing of memory that is about to be written anyway.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrova {

// Construction without a value default-initialises (for trivial types: leaves
// the memory as it is); everything else is std::allocator's.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using WorkVector = std::vector<T, DefaultInitAllocator<T>>;

}  // namespace kestrova
