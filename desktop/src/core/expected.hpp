#pragma once

#include <tl/expected.hpp>
#include <type_traits>
#include <utility>

namespace qv::inline core {

// tl::expected whose value cannot be dropped: a call that returns one and ignores it, error
// included, fails the build. The result types (Result, ShellResult, Read...) are made of it.
template <class T, class E> class [[nodiscard]] Expected : public tl::expected<T, E> {
  public:
    using tl::expected<T, E>::expected;

    // From what tl::expected's own operations (map, and_then, or_else...) give back.
    Expected(const tl::expected<T, E>& other) : tl::expected<T, E>(other) {}
    Expected(tl::expected<T, E>&& other) : tl::expected<T, E>(std::move(other)) {}

    // tl::expected's comparisons, written for its own type, would match this one several ways
    // equally well: these take it as it is and compare as tl::expected.
    friend bool operator==(const Expected& a, const Expected& b) {
        return static_cast<const tl::expected<T, E>&>(a) ==
               static_cast<const tl::expected<T, E>&>(b);
    }
    template <class U>
    requires(!std::is_same_v<U, Expected>) friend bool operator==(const Expected& a, const U& b) {
        return static_cast<const tl::expected<T, E>&>(a) == b;
    }
};

} // namespace qv::inline core

// tl::expected's operations accept only its own type from the functions they call.
template <class T, class E>
struct tl::detail::is_expected_impl<qv::core::Expected<T, E>> : std::true_type {};
