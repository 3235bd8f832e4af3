#pragma once

#include <QString>

#include <cstring>
#include <optional>
#include <utility>
#include <variant>

/// The kind of a failure whose caller tells no failure from another.
enum class FailureKind { Failed };

/// Why a step failed. A window shows the station's own Japanese message first and `reason`
/// after it, so `reason` is the system's words (or empty where the system gave none).
template <typename Kind = FailureKind> struct Failure {
    Kind kind{};
    int error = 0;  // the errno, where the failure has one; 0 otherwise
    QString reason; // the system's words

    /// The failure the system reported as errno `code`, in the system's words.
    static Failure ofErrno(int code, Kind kind = Kind{})
    {
        return {kind, code, QString::fromLocal8Bit(std::strerror(code))};
    }
    bool operator==(const Failure &) const = default;
};

/// A value, or the failure that kept it from being had. [[nodiscard]]: a caller that drops a
/// result drops a failure nobody is told of.
template <typename T = void, typename Kind = FailureKind> class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure<Kind> failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    /// The value; asking a failed result for it throws std::bad_variant_access.
    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }

    /// The failure; asking a good result for it throws std::bad_variant_access.
    const Failure<Kind> &failure() const { return std::get<1>(m_state); }

private:
    std::variant<T, Failure<Kind>> m_state;
};

/// A step that gives nothing but its success: `return {};` is success.
template <typename Kind> class [[nodiscard]] Result<void, Kind> {
public:
    Result() = default;
    Result(Failure<Kind> failure) : m_failure(std::move(failure)) {}

    bool ok() const { return !m_failure; }
    explicit operator bool() const { return ok(); }

    /// The failure; asking a good result for it throws std::bad_optional_access.
    const Failure<Kind> &failure() const { return m_failure.value(); }

private:
    std::optional<Failure<Kind>> m_failure;
};
