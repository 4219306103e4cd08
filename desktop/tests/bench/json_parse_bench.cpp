// Reads one JSON file the way the launcher does, for scripts/bench-json.sh to time as a whole
// process against Python's json module.
//
//   quorvel-json-parse FILE strict|last-wins|asset-index
//
// strict and last-wins are the two parse modes of core/json; asset-index parses last-wins and
// reads the publisher's asset index record from it. Exits 0 when the file reads.
#include "core/files.hpp"
#include "core/json.hpp"
#include "install/publisher_metadata.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string outcome(std::string_view mode, const std::string& text) {
    if (mode == "strict") {
        auto value = qv::parse_json_strict(text);
        return value ? "" : value.error();
    }
    if (mode == "last-wins") {
        auto document = qv::parse_json_last_wins(text);
        return document ? "" : document.error();
    }
    auto index = qv::game::read_asset_index(text);
    return index ? "" : index.error();
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 3 ? argv[2] : "";
    if (mode != "strict" && mode != "last-wins" && mode != "asset-index") {
        std::fprintf(stderr, "usage : quorvel-json-parse FICHIER strict|last-wins|asset-index\n");
        return 2;
    }
    constexpr std::uint64_t largest_document = 1ULL << 30;
    const auto text = qv::read_regular_file(argv[1], largest_document, qv::LinkRule::follow);
    if (!text) {
        std::fprintf(stderr, "%s : %s\n", argv[1], text.error().message().c_str());
        return 1;
    }
    if (const std::string error = outcome(mode, *text); !error.empty()) {
        std::fprintf(stderr, "%s : %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
