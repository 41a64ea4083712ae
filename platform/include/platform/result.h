/*
 * Carries a function's outcome back as an ordinary return value. A plain value converts into a
 * successful Result, while fail() wraps an error in an Unexpected that converts into whatever
 * Result the enclosing function returns. Callers test ok() before they touch value() or error(),
 * and the macros at the end do that test and return early with the error.
 */
#pragma once
// A value or an error, never both. Errors are values throughout the store
// library: no operation throws across a module boundary.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrove {

template <class E>
struct Unexpected {
  E error;
};

// Decaying the type makes the Unexpected own its error: an lvalue is copied in, an rvalue moved,
// and no reference is kept.
template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  // Both constructors pick the alternative by index, so a Result whose T and E are the same type
  // still knows which one it holds.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Result(Unexpected<G> u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    // With NDEBUG the assert is gone, and std::get throws std::bad_variant_access instead.
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & {
    assert(!ok());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, E> v_;
};

// Success without a value.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class G>
  Result(Unexpected<G> u) : err_(std::in_place, E(std::move(u.error))) {}

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  E& error() & {
    assert(!ok());
    return *err_;
  }
  const E& error() const& {
    assert(!ok());
    return *err_;
  }
  E&& error() && {
    assert(!ok());
    return std::move(*err_);
  }

 private:
  std::optional<E> err_;
};

template <class E>
using Status = Result<void, E>;

}  // namespace kestrove

// Returns the error of a failed Result from the enclosing function.
#define KS_TRY(expr)                                   \
  do {                                                 \
    auto&& ks_try_r_ = (expr);                         \
    if (!ks_try_r_.ok()) {                             \
      return ::kestrove::fail(std::move(ks_try_r_).error()); \
    }                                                  \
  } while (0)

#define KS_CONCAT_INNER_(a, b) a##b
#define KS_CONCAT_(a, b) KS_CONCAT_INNER_(a, b)
// Declares `decl` from the value of a Result, or returns its error.
#define KS_ASSIGN_OR_RETURN(decl, expr) KS_ASSIGN_OR_RETURN_IMPL_(KS_CONCAT_(ks_r_, __LINE__), decl, expr)
// These are several statements, because `decl` must outlive the macro, so it can't be the unbraced
// body of an if.
#define KS_ASSIGN_OR_RETURN_IMPL_(tmp, decl, expr)        \
  auto tmp = (expr);                                      \
  if (!tmp.ok()) return ::kestrove::fail(std::move(tmp).error()); \
  decl = std::move(tmp).value()
