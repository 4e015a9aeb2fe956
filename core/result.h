// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <utility>
#include <variant>

// The outcome of an operation that can fail: a value, or a Russian message
// for the operator saying what went wrong. No exceptions cross module
// boundaries, and clang 14 has no std::expected, hence this small type.
//
//     Result<int> parsePort(const QString &text);
//     if (const auto port = parsePort(text)) use(*port); else show(port.error());
//     return Result<int>::failure(QStringLiteral("Порт не задан"));
template <class T> class [[nodiscard]] Result final
{
public:
    Result(const T &value)
        : m_state(std::in_place_index<0>, value)
    {
    }
    Result(T &&value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }

    static Result failure(QString message) { return Result(Failed{std::move(message)}); }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }
    // The value, or `fallback` after a failure.
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

    // Empty when ok().
    QString error() const { return ok() ? QString() : std::get<1>(m_state).message; }

private:
    struct Failed
    {
        QString message;
    };
    explicit Result(Failed failed)
        : m_state(std::in_place_index<1>, std::move(failed))
    {
    }

    std::variant<T, Failed> m_state;
};

// Success or a message, for operations that give nothing back.
template <> class [[nodiscard]] Result<void> final
{
public:
    Result() = default;

    static Result failure(QString message)
    {
        Result r;
        r.m_failed = true;
        r.m_error = std::move(message);
        return r;
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    void value() const {}
    QString error() const { return m_error; }

private:
    bool m_failed = false;
    QString m_error;
};

// A failure that converts to any Result<T>: `return fail(message);`.
struct Failure final
{
    QString message;

    template <class T> operator Result<T>() const { return Result<T>::failure(message); }
};

inline Failure fail(QString message)
{
    return Failure{std::move(message)};
}
