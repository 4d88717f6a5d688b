// Result<T>: a value or a human-readable error text. Failures travel as these across
// every module boundary; no exception leaves a module.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tw {

struct Error {
    std::string text;
};

// Builds an error from anything that converts to a string.
inline Error fail(std::string text) { return Error{std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(m_data).text; }
    Error take_error() && { return std::get<1>(std::move(m_data)); }

private:
    std::variant<T, Error> m_data;
};

// Unit result for operations that only succeed or fail.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace tw

// TW_TRY(var, expr): evaluates expr (a Result), returns its error from the enclosing
// function on failure, else moves the value into a new variable `var`.
#define TW_CONCAT_INNER(a, b) a##b
#define TW_CONCAT(a, b) TW_CONCAT_INNER(a, b)
#define TW_TRY(var, expr)                                          \
    auto TW_CONCAT(tw_try_, __LINE__) = (expr);                    \
    if (!TW_CONCAT(tw_try_, __LINE__).ok())                        \
        return std::move(TW_CONCAT(tw_try_, __LINE__)).take_error(); \
    auto var = std::move(TW_CONCAT(tw_try_, __LINE__)).value()

// TW_CHECK(expr): for Status-like results whose value is not needed.
#define TW_CHECK(expr)                                             \
    do {                                                           \
        auto tw_check_result = (expr);                             \
        if (!tw_check_result.ok())                                 \
            return std::move(tw_check_result).take_error();        \
    } while (0)
