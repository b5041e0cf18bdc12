// How every operation of the HTTP client reports failure: a value, or a Failure
// carrying the text that describes why there is none.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kestrova::http {

struct Failure {
    std::string text;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    T& operator*() { return value(); }

    // Only when !ok().
    const std::string& error() const { return std::get<1>(state_).text; }
    Failure& failure() { return std::get<1>(state_); }

  private:
    std::variant<T, Failure> state_;
};

// Success carries nothing.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& error() const { return failure_.text; }
    Failure& failure() { return failure_; }

  private:
    Failure failure_;
    bool ok_ = true;
};

}  // namespace kestrova::http
