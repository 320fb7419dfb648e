// A small value-or-error type: errors travel as values across layers.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace qv {

// Wraps an error so Expected's constructors can tell it from a value, even when T and E are the
// same type.
template <class E>
struct Unexpected {
  E error;
};

// Decays the type, so a reference argument stores a plain value and an array becomes a pointer.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  Expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  Expected(const T& v) : v_(std::in_place_index<0>, v) {}
  Expected(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  // Excludes Expected itself and T so that copying, moving and the two constructors above are
  // chosen instead of this template.
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Expected> &&
           !std::is_same_v<std::decay_t<U>, T>) Expected(U&& v)
      : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  // Takes any Unexpected<G> and builds E from its error in the error alternative.
  template <class G>
  Expected(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u.error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    assert(has_value());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(v_);
  }
  // The rvalue form moves the value out, as QV_TRY does after a success.
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    assert(!has_value());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!has_value());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(v_));
  }

 private:
  // Index 0 holds the value and index 1 the error; has_value reads only the index.
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  // A default-constructed void Expected means success.
  Expected() = default;
  template <class G>
  Expected(Unexpected<G> u) : err_(std::move(u.error)), has_(false) {}
  bool has_value() const { return has_; }
  explicit operator bool() const { return has_; }
  void value() const { assert(has_); }
  E& error() & {
    assert(!has_);
    return err_;
  }
  const E& error() const& {
    assert(!has_);
    return err_;
  }
  E&& error() && {
    assert(!has_);
    return std::move(err_);
  }

 private:
  // err_ is default-constructed even on success, so E must be default-constructible here.
  E err_{};
  bool has_ = true;
};

}  // namespace qv

// Propagates the error of an Expected-returning expression out of the
// enclosing function (or coroutine, with QV_CO_TRY).
#define QV_TRY_CONCAT_(a, b) a##b
// The temporary's name comes from __LINE__, so one line can hold only one QV_TRY or QV_CO_TRY.
#define QV_TRY_NAME_(n) QV_TRY_CONCAT_(qv_try_tmp_, n)
// Evaluates expr once and returns its error wrapped in Unexpected; otherwise assigns the moved
// value to var, which may be a declaration such as auto x.
#define QV_TRY(var, expr)                                                                          \
  auto QV_TRY_NAME_(__LINE__) = (expr);                                                            \
  if (!QV_TRY_NAME_(__LINE__)) return ::qv::unexpected(std::move(QV_TRY_NAME_(__LINE__)).error()); \
  var = std::move(QV_TRY_NAME_(__LINE__)).value()
// The same as QV_TRY but with co_return, for coroutines whose result is an Expected.
#define QV_CO_TRY(var, expr)                                                                          \
  auto QV_TRY_NAME_(__LINE__) = (expr);                                                               \
  if (!QV_TRY_NAME_(__LINE__)) co_return ::qv::unexpected(std::move(QV_TRY_NAME_(__LINE__)).error()); \
  var = std::move(QV_TRY_NAME_(__LINE__)).value()
