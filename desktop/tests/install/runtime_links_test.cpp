/*
 * Tests two runtime link checks. check_runtime_links refuses a runtime manifest whose links or
 * paths could lead out of the runtime folder. resolve_runtime_link resolves a link target from the
 * link's own path parts. A refusal always carries the same user message, while the specific cause
 * goes to the launcher log.
 */
#include "core/launcher_log.hpp"
#include "install/runtime_links.hpp"
#include "support/log_texts.hpp"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::game {
namespace {

using testing_support::launcher_texts;

// Builds a manifest entry of type link with the given target and no content.
RuntimeFile link_to(std::string target) {
    return {.type = "link", .raw = std::nullopt, .executable = false, .target = std::move(target)};
}

// An entry of any type with an empty target; of_type("link") gives a link with no target.
RuntimeFile of_type(std::string type) {
    return {.type = std::move(type), .raw = std::nullopt, .executable = false, .target = {}};
}

// The refusal's logged cause, or nothing when the manifest is accepted.
std::optional<std::string> refusal(const std::map<std::string, RuntimeFile>& files) {
    // Cleared first so the last log text is the one this check wrote.
    reset_launcher_log_for_tests();
    ::testing::internal::CaptureStderr();
    // Stderr is captured and thrown away, so only the launcher log is compared.
    const auto checked = check_runtime_links(files);
    ::testing::internal::GetCapturedStderr();
    if (checked) {
        return std::nullopt;
    }
    // Each refusal shows the same message to the player; only the log tells the causes apart.
    EXPECT_EQ(checked.error().message, "Un fichier du jeu a un chemin invalide.");
    const auto texts = launcher_texts();
    // An empty string marks a refusal that logged nothing, unlike std::nullopt for an accepted
    // manifest.
    return texts.empty() ? std::string() : texts.back();
}

TEST(RuntimeLinks, ManifestsThatCouldLeadOutOfTheRuntimeAreRefused) {
    struct Case {
        const char* name;
        std::map<std::string, RuntimeFile> files;
        std::optional<std::string> cause; // none: accepted
    };
    // The second case shows why text alone is not enough. Read lexically from d1/d2/d3, a/..
    // returns there and ../../.. reaches the root, so "escape" would seem to stay inside. But a is
    // itself a link, so the target passes through a link and is refused, as in the "a link to a
    // link" case.
    const std::vector<Case> cases = {
        {"links within the runtime",
         {{"legal/java.base", of_type("directory")},
          {"legal/java.base/LICENSE", of_type("file")},
          {"legal/java.desktop/LICENSE", link_to("../java.base/LICENSE")},
          {"bin/javaw", link_to("java")},
          {"lib/libjli.so", link_to("./server//libjli.so")}},
         std::nullopt},
        {"a chain whose text stays inside but whose path leaves",
         {{"d1/d2/d3/a", link_to("../../../z")}, {"d1/d2/d3/B", link_to("a/../../../../escape")}},
         "Erreur : chemin refusé : d1/d2/d3/B -> a/../../../../escape"},
        {"a link to a link",
         {{"bin/java", of_type("file")},
          {"bin/javaw", link_to("java2")},
          {"bin/java2", link_to("java")}},
         "Erreur : chemin refusé : bin/javaw -> java2"},
        {"a link to itself", {{"x", link_to("x")}}, "Erreur : chemin refusé : x -> x"},
        {"a file below a link",
         {{"lib", link_to("lib64")}, {"lib/libjava.so", of_type("file")}},
         "Erreur : chemin refusé : lib/libjava.so"},
        {"a folder below a link",
         {{"d/B", link_to("x")}, {"d/B/sub", of_type("directory")}},
         "Erreur : chemin refusé : d/B/sub"},
        {"a link below a link",
         {{"d/B", link_to("x")}, {"d/B/c", link_to("../y")}},
         "Erreur : chemin refusé : d/B/c"},
        {"the runtime folder itself",
         {{"bin/x", link_to("..")}},
         "Erreur : chemin refusé : bin/x -> .."},
        {"out of the runtime",
         {{"bin/x", link_to("../../jdk/bin/java")}},
         "Erreur : chemin refusé : bin/x -> ../../jdk/bin/java"},
        {"absolute",
         {{"bin/x", link_to("/usr/bin/java")}},
         "Erreur : chemin refusé : bin/x -> /usr/bin/java"},
        {"empty", {{"bin/x", of_type("link")}}, "Erreur : chemin refusé : bin/x -> "},
        {"backslash",
         {{"bin/x", link_to("..\\..\\y")}},
         "Erreur : chemin refusé : bin/x -> ..\\..\\y"},
        {"NUL byte",
         {{"bin/x", link_to(std::string("java\0/../..", 11))}},
         "Erreur : chemin refusé : bin/x -> " + std::string("java\0/../..", 11)},
        {"a refused path", {{"../dehors", of_type("file")}}, "Erreur : chemin refusé : ../dehors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.files), c.cause);
    }
}

TEST(RuntimeLinks, TargetsResolveTheWayTheSystemDoes) {
    const auto no_links = [](const std::vector<std::string>&) { return false; };
    using Parts = std::vector<std::string>;
    // The first argument is the link's own path, so targets start from its folder a. ../c/./d
    // climbs to the root, then goes to c/d.
    EXPECT_EQ(resolve_runtime_link({"a", "b"}, "../c/./d", no_links), (Parts{"c", "d"}));
    // From a: c, then .. back to a, then .. to the root, then e.
    EXPECT_EQ(resolve_runtime_link({"a", "b"}, "c/../../e", no_links), (Parts{"e"}));
    // A link at the top level has no folder above the root to climb to, so ../.. resolves to
    // nothing.
    EXPECT_EQ(resolve_runtime_link({"a"}, "../..", no_links), std::nullopt);
    // The system follows "c" before it reads "..": a link there decides where the path goes.
    const auto c_is_link = [](const Parts& parts) { return parts == Parts{"a", "c"}; };
    // Meeting the link a/c before reading .. gives no result, since the link, not the text, would
    // decide the path.
    EXPECT_EQ(resolve_runtime_link({"a", "b"}, "c/../d", c_is_link), std::nullopt);
    EXPECT_EQ(resolve_runtime_link({"a", "b"}, "d", c_is_link), (Parts{"a", "d"}));
}

} // namespace
} // namespace qv::game
