/*
 * Checks a Java runtime manifest's paths and links before anything is written from it.
 * runtime_link_paths collects the split paths of "link" entries. check_runtime_links puts those
 * paths in a set, refuses any entry whose path cannot be split or that lies beneath a link, and
 * resolves each link's target with resolve_runtime_link against that set. Each refusal goes
 * through refused, which logs the path and any target and returns the CommandError.
 */
#include "install/runtime_links.hpp"

#include "install/modpack.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace qv::game {

namespace {

CommandError refused(std::string_view path, std::optional<std::string_view> target = {}) {
    std::string cause = "chemin refusé : " + std::string(path);
    if (target) {
        cause += " -> " + std::string(*target);
    }
    return fail_with_log("Un fichier du jeu a un chemin invalide.", cause);
}

} // namespace

std::optional<std::vector<std::string>>
resolve_runtime_link(const std::vector<std::string>& link_parts, std::string_view target,
                     const IsRuntimeLink& is_link) {
    // A backslash is a plain character to the system but a separator to the path rules: refused
    // rather than read two ways.
    if (link_parts.empty() || target.empty() || target.front() == '/' ||
        target.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
        return std::nullopt;
    }
    // Resolution starts in the link's own folder. For example, link a/b/c with target "../d"
    // starts at [a,b], goes to [a] for "..", and ends at [a,d].
    std::vector<std::string> place(link_parts.begin(), link_parts.end() - 1);
    std::string_view rest = target;
    for (;;) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part == "..") {
            // A ".." above the runtime folder makes the target invalid.
            if (place.empty()) {
                return std::nullopt;
            }
            place.pop_back();
        } else if (!part.empty() && part != ".") {
            place.emplace_back(part);
            // Each step is checked as it is added, so a target that passes through another link,
            // or ends on one, is refused.
            if (is_link(place)) {
                return std::nullopt;
            }
        }
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    // A target that comes back to the runtime folder itself, such as "." from a top-level link, is
    // refused.
    if (place.empty()) {
        return std::nullopt;
    }
    return place;
}

std::vector<std::vector<std::string>>
runtime_link_paths(const std::map<std::string, RuntimeFile>& files) {
    std::vector<std::vector<std::string>> links;
    for (const auto& [path, file] : files) {
        if (file.type != "link") {
            continue;
        }
        // Paths that cannot be split, or that split to nothing, are left out here;
        // check_runtime_links refuses unsplittable ones on its own.
        if (auto parts = game_relative_parts(path); parts && !parts->empty()) {
            links.push_back(*std::move(parts));
        }
    }
    return links;
}

Result<void> check_runtime_links(const std::map<std::string, RuntimeFile>& files) {
    const auto links = runtime_link_paths(files);
    const std::set<std::vector<std::string>> link_set(links.begin(), links.end());
    const IsRuntimeLink in_manifest = [&link_set](const std::vector<std::string>& parts) {
        return link_set.contains(parts);
    };
    for (const auto& [path, file] : files) {
        const auto parts = game_relative_parts(path);
        if (!parts) {
            return tl::unexpected(refused(path));
        }
        std::vector<std::string> above;
        // Only proper prefixes are checked, so a link's own path is not refused, but an entry
        // anywhere under a link is.
        for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
            above.push_back((*parts)[i]);
            if (link_set.contains(above)) {
                return tl::unexpected(refused(path));
            }
        }
        if (file.type != "link") {
            continue;
        }
        // A missing target becomes empty, which resolve_runtime_link refuses.
        const std::string target = file.target.value_or("");
        if (!resolve_runtime_link(*parts, target, in_manifest)) {
            return tl::unexpected(refused(path, target));
        }
    }
    return {};
}

} // namespace qv::game
