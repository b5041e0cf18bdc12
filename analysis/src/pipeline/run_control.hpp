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
    // check (and the caller) sees the same one. The clock is read on the first check and
    // then every kClockStride-th: the expansion loop checks once per state, and reading
    // the clock each time cost as much as a tenth of a small analysis.
    bool should_stop() const {
        if (reason_) return true;
        if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
            reason_ = StopReason::Cancelled;
        } else if (deadline_ && checks_++ % kClockStride == 0 && Clock::now() >= *deadline_) {
            reason_ = StopReason::DeadlinePassed;
        }
        return reason_.has_value();
    }

    std::optional<StopReason> stop_reason() const { return reason_; }

  private:
    static constexpr unsigned kClockStride = 64;

    std::optional<Clock::time_point> deadline_;
    std::shared_ptr<const std::atomic<bool>> cancel_;
    mutable std::optional<StopReason> reason_;  // one control belongs to one run
    mutable unsigned checks_ = 0;
};

// Null means "never stop".
inline bool must_stop(const RunControl* control) {
    return control != nullptr && control->should_stop();
}

}  // namespace kestrova
