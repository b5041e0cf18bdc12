// Cooperative stopping of a long analysis: a deadline and a cancel flag that the
// compiler's expansion loop and the timeline walk consult between units of work.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace kestrova {

enum class StopReason { DeadlinePassed, Cancelled };

class RunControl {
  public:
    using Clock = std::chrono::steady_clock;

    RunControl() = default;
    RunControl(std::optional<Clock::time_point> deadline,
               std::shared_ptr<const std::atomic<bool>> cancel)
        : deadline_(deadline), cancel_(std::move(cancel)) {}

    // True once the run must stop; the first reason found sticks, so every later
    // check (and the caller) sees the same one.
    bool should_stop() const {
        if (reason_) return true;
        if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
            reason_ = StopReason::Cancelled;
        } else if (deadline_ && Clock::now() >= *deadline_) {
            reason_ = StopReason::DeadlinePassed;
        }
        return reason_.has_value();
    }

    std::optional<StopReason> stop_reason() const { return reason_; }

  private:
    std::optional<Clock::time_point> deadline_;
    std::shared_ptr<const std::atomic<bool>> cancel_;
    mutable std::optional<StopReason> reason_;  // one control belongs to one run
};

// Null means "never stop".
inline bool must_stop(const RunControl* control) {
    return control != nullptr && control->should_stop();
}

}  // namespace kestrova
