#include "standins/modrinth.hpp"

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/service_address.hpp"

#include <algorithm>
#include <optional>

namespace qv::standins {

namespace {

void refuse(httplib::Response& response, std::string_view description) {
    response.status = 400;
    json body = json::object();
    body["error"] = "invalid_input";
    body["description"] = description;
    response.set_content(dump_compact(body), "application/json");
}

bool is_list_of_texts(const json& value) {
    return value.is_array() &&
           std::ranges::all_of(value, [](const json& item) { return item.is_string(); });
}

// An optional filter of the question: absent lets everything through.
bool passes(const json& question, std::string_view key, const std::vector<std::string>& values) {
    const auto filter = question.find(key);
    return filter == question.end() || std::ranges::any_of(*filter, [&](const json& wanted) {
               return std::ranges::find(values, wanted.get<std::string>()) != values.end();
           });
}

json describe(const ModrinthRelease& release, const std::vector<std::string>& sha1s,
              const std::vector<std::string>& sha512s) {
    json files = json::array();
    for (std::size_t i = 0; i < release.files.size(); ++i) {
        const ModrinthFileEntry& file = release.files[i];
        files.push_back({{"hashes", {{"sha512", sha512s[i]}, {"sha1", sha1s[i]}}},
                         {"url", file.url},
                         {"filename", file.filename},
                         {"primary", file.primary},
                         {"size", file.bytes.size()},
                         {"file_type", nullptr}});
    }
    return {{"game_versions", release.game_versions},
            {"loaders", release.loaders},
            {"id", release.id},
            {"project_id", release.project_id},
            {"author_id", "StNdIn00"},
            {"featured", false},
            {"name", release.version_number},
            {"version_number", release.version_number},
            {"changelog", "Corrections."},
            {"changelog_url", nullptr},
            {"date_published", release.date_published},
            {"downloads", 42},
            {"version_type", release.version_type},
            {"status", "listed"},
            {"requested_status", nullptr},
            {"files", files},
            {"dependencies", json::array()}};
}

} // namespace

ModrinthStandin::ModrinthStandin(StandinServer& api, GameMirror& downloads)
    : ScriptedService(api), downloads_(downloads) {
    api.routes().Post(std::string(version_files_path),
                      [this](const httplib::Request& request, httplib::Response& response) {
                          answer(request, response, false);
                      });
    api.routes().Post(std::string(update_path),
                      [this](const httplib::Request& request, httplib::Response& response) {
                          answer(request, response, true);
                      });
}

std::vector<std::pair<std::string, std::string>> ModrinthStandin::service_environment() const {
    return {{service_address_variable("modrinth-api"), api_url()},
            {service_address_variable("modrinth-cdn"), download_url()}};
}

void ModrinthStandin::add_release(ModrinthRelease release) {
    Entry entry;
    for (ModrinthFileEntry& file : release.files) {
        const std::string path = download_path(release, file);
        downloads_.put(path, file.bytes);
        if (file.url.empty()) {
            file.url = downloads_.url(path);
        }
        entry.sha1s.push_back(sha1_hex(file.bytes));
        entry.sha512s.push_back(file.sha512.empty() ? sha512_hex(file.bytes) : file.sha512);
    }
    entry.description = describe(release, entry.sha1s, entry.sha512s);
    entry.release = std::move(release);
    std::scoped_lock lock(mutex_);
    catalogue_.push_back(std::move(entry));
}

json ModrinthStandin::release_json(std::string_view release_id) const {
    std::scoped_lock lock(mutex_);
    for (const Entry& entry : catalogue_) {
        if (entry.release.id == release_id) {
            return entry.description;
        }
    }
    return nullptr;
}

std::string ModrinthStandin::download_path(const ModrinthRelease& release,
                                           const ModrinthFileEntry& file) {
    return "/data/" + release.project_id + "/versions/" + release.id + "/" + file.filename;
}

std::string ModrinthStandin::other_host_url(std::string_view path) const {
    const std::string address = download_url();
    const std::string loopback = "127.0.0.1";
    return std::string(address).replace(address.find(loopback), loopback.size(), "localhost") +
           std::string(path);
}

void ModrinthStandin::script_question(Question question, ScriptedReply reply) {
    std::scoped_lock lock(mutex_);
    question_scripts_.insert_or_assign(question, std::move(reply));
}

void ModrinthStandin::clear_script() {
    ScriptedService::clear_script();
    std::scoped_lock lock(mutex_);
    question_scripts_.clear();
}

const ModrinthStandin::Entry* ModrinthStandin::owner_of(std::string_view algorithm,
                                                        std::string_view digest) const {
    for (const Entry& entry : catalogue_) {
        const auto& digests = algorithm == "sha1" ? entry.sha1s : entry.sha512s;
        if (std::ranges::find(digests, digest) != digests.end()) {
            return &entry;
        }
    }
    return nullptr;
}

const ModrinthStandin::Entry* ModrinthStandin::newest_of(const std::string& project_id,
                                                         const json& question) const {
    const Entry* newest = nullptr;
    for (const Entry& entry : catalogue_) {
        const ModrinthRelease& release = entry.release;
        if (release.project_id == project_id && passes(question, "loaders", release.loaders) &&
            passes(question, "game_versions", release.game_versions) &&
            (newest == nullptr || release.date_published >= newest->release.date_published)) {
            newest = &entry;
        }
    }
    return newest;
}

void ModrinthStandin::answer(const httplib::Request& request, httplib::Response& response,
                             bool update) {
    if (record_and_script(request, response)) {
        return;
    }
    const auto question = parse_json_strict(request.body);
    if (!question || !question->is_object() || !question->contains("hashes") ||
        !is_list_of_texts(question->at("hashes"))) {
        refuse(response, "a list of hashes is expected");
        return;
    }
    const json algorithm = question->value("algorithm", json("sha1"));
    if (algorithm != "sha1" && algorithm != "sha512") {
        refuse(response, "unknown algorithm");
        return;
    }
    for (const char* filter : {"loaders", "game_versions"}) {
        if (question->contains(filter) && (!update || !is_list_of_texts(question->at(filter)))) {
            refuse(response, std::string(filter) + ": a list of texts is expected");
            return;
        }
    }
    const Question asked = !update                               ? Question::files
                           : question->contains("game_versions") ? Question::update_for_game_version
                                                                 : Question::update_any_version;
    json reply = json::object();
    {
        std::scoped_lock lock(mutex_);
        if (auto script = question_scripts_.find(asked); script != question_scripts_.end()) {
            response.status = script->second.status;
            for (const auto& [name, value] : script->second.headers) {
                response.set_header(name, value);
            }
            response.set_content(script->second.body, script->second.content_type);
            return;
        }
        for (const json& hash : question->at("hashes")) {
            const std::string digest = hash.get<std::string>();
            const Entry* entry = owner_of(algorithm.get<std::string>(), digest);
            if (entry != nullptr && update) {
                entry = newest_of(entry->release.project_id, *question);
            }
            if (entry != nullptr) {
                reply[digest] = entry->description;
            }
        }
    }
    response.set_content(dump_compact(reply), "application/json");
}

} // namespace qv::standins
