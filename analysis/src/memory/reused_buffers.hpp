// Working buffers kept per thread and reused by the next call on the same
// thread. A run's large buffers are then neither given back to the system at
// its end nor faulted in again by the next run, and nothing is shared between
// threads. A nested use on the same thread (the outer user still holds the
// thread's buffers) gets buffers of its own.
#pragma once

#include <cstddef>
#include <optional>

namespace kestrova {

// `Buffers` has a `retained_bytes()` (its capacity in bytes) and a
// `release()` that gives its memory back; buffers that grew past
// kMaxRetainedBytes in one run are released after it, so one huge run does
// not pin its memory to the thread.
template <class Buffers>
class ReusedBuffers {
  public:
    static constexpr std::size_t kMaxRetainedBytes = std::size_t{32} << 20;

    ReusedBuffers() {
        Slot& slot = thread_slot();
        if (!slot.busy) {
            slot.busy = true;
            buffers_ = &slot.buffers;
        } else {
            own_.emplace();
            buffers_ = &*own_;
        }
    }
    ~ReusedBuffers() {
        if (own_) return;
        if (buffers_->retained_bytes() > kMaxRetainedBytes) buffers_->release();
        thread_slot().busy = false;
    }
    ReusedBuffers(const ReusedBuffers&) = delete;
    ReusedBuffers& operator=(const ReusedBuffers&) = delete;

    Buffers& operator*() const { return *buffers_; }
    Buffers* operator->() const { return buffers_; }

  private:
    struct Slot {
        Buffers buffers;
        bool busy = false;
    };
    static Slot& thread_slot() {
        thread_local Slot slot;
        return slot;
    }

    Buffers* buffers_ = nullptr;
    std::optional<Buffers> own_;
};

// Capacity in bytes of a vector, for retained_bytes().
template <class Vector>
std::size_t capacity_bytes(const Vector& v) {
    return v.capacity() * sizeof(typename Vector::value_type);
}

}  // namespace kestrova
