// What a step that can fail comes to: its value, or the failure that stopped
// it. Every layer says its failures as an enumeration of its own; only the
// console turns one into a message.
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace qvd {

// A value of type T, or a failure of type E: an enumeration in the
// libraries, and in a console, which alone prints, the message. Asking for
// the one it does not hold is a mistake of the caller's: it asserts, and
// in a build without asserts throws (std::bad_variant_access).
template <typename T, typename E>
class [[nodiscard]] Result {
public:
    // Both convert implicitly, so that a function returns either as it stands.
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Result(E failure) : state_(std::in_place_index<1>, failure) {}          // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return state_.index() == 0; }

    [[nodiscard]] T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    [[nodiscard]] const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    [[nodiscard]] T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    [[nodiscard]] E failure() const {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, E> state_;
};

// A step that carries on (the default), or the failure that stopped it.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E failure) : failure_(failure) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return !failure_.has_value(); }
    [[nodiscard]] E failure() const {
        assert(!ok());
        return failure_.value();
    }

private:
    std::optional<E> failure_;
};

}  // namespace qvd
