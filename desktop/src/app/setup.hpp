#pragma once

#include "core/state_registry.hpp"
#include "updater/update_marker.hpp"
#include "updater/update_state.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::app {

inline constexpr std::uint64_t update_marker_max_age_ms = 604'800'000; // 7 days

// The start hook: connects the launcher log to the page, checks the marker of an earlier
// self-update, removes the part file of one killed midway, registers the link schemes (in order,
// stopping at the first failure), listens for delivered links, and once the page is ready removes
// the program an update replaced.
void setup_app(Shell& app, const StateRegistry& states,
               std::span<const std::string_view> link_schemes);

// Finds out whether the update started in an earlier run took, logs the outcome and stores the
// marker of an update that did not take in `failed`.
void check_update_marker(Shell& app, updater::FailedUpdate& failed);

// The marker check for a known updater folder, version and time: the marker of an update that
// did not take (with `reported` true), or nothing.
std::optional<updater::Marker> examine_update_marker(const std::filesystem::path& dir,
                                                     std::string_view current_version,
                                                     std::uint64_t now_ms);

// A delivered link (a JSON array of absolute URLs) brings the main window forward.
void on_deep_link(Shell& app, std::string_view payload);

} // namespace qv::app
