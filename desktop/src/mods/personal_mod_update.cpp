#include "mods/personal_mod_update.hpp"

#include "build_config.hpp"
#include "core/expected.hpp"
#include "core/files.hpp"
#include "core/service_address.hpp"
#include "core/tasks.hpp"
#include "core/url.hpp"
#include "download/fetch_failure_text.hpp"
#include "download/fetch_to_file.hpp"
#include "mods/modrinth_client.hpp"
#include "mods/personal_mods_listing.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace qv::game {

namespace {

namespace fs = std::filesystem;

// The treatment of one mod: replaced (true), passed over (false), or why it failed.
using Outcome = qv::Expected<bool, std::string>;

tl::unexpected<std::string> failure(std::string message) {
    return tl::unexpected(std::move(message));
}

// A release's jar that could not be fetched, as the panel shows it.
constexpr FetchWords download_words{
    .refused = "Modrinth a répondu {status} pour {name}.",
    .announced_too_large = "{name} est trop volumineux ({cap_size} maximum).",
    .too_large = "{name} est trop volumineux ({cap_size} maximum).",
    .incomplete = "Téléchargement interrompu : fichier coupé après {bytes} octets.",
    .unsent = "Téléchargement impossible : {text}",
    .interrupted = "Téléchargement interrompu : {text}",
    .file = "{text}",
    .digest = "{name} : le fichier téléchargé est corrompu.",
};

std::string error_text(int error) {
    return std::generic_category().message(error);
}

// Modrinth's download host, the only one a jar is fetched from.
std::optional<std::string> download_host() {
    const auto address = parse_url(service_address("modrinth-cdn", build::modrinth_cdn_url));
    if (!address) {
        return std::nullopt;
    }
    return address->host;
}

// The release's primary file, else its first.
const VersionFile* chosen_file(const Version& release) {
    for (const VersionFile& file : release.files) {
        if (file.primary) {
            return &file;
        }
    }
    return release.files.empty() ? nullptr : &release.files.front();
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class ModUpdater {
  public:
    ModUpdater(const HttpClient& client, const fs::path& folder,
               const std::string& minecraft_version, std::uint64_t largest_download)
        : client_(client), folder_(folder), minecraft_version_(minecraft_version),
          largest_download_(largest_download), download_host_(download_host()) {}

    Outcome update(const PersonalMod& mod) const {
        auto sha1 = run_blocking(
            [path = personal_mod_path(folder_, mod)] { return sha1_hex_of_file(path); });
        if (!sha1) {
            return failure(std::move(sha1).error());
        }
        if (!*sha1) {
            return failure("Lecture du mod impossible : " + sha1->error());
        }
        const std::string& digest = **sha1;
        auto lookup = query_modrinth(client_, {digest}, minecraft_version_);
        if (!lookup) {
            return failure(std::move(lookup).error());
        }
        const auto current = lookup->current.find(digest);
        if (current == lookup->current.end()) {
            return false;
        }
        std::optional<Version> compatible;
        if (const auto found = lookup->compatible.find(digest); found != lookup->compatible.end()) {
            compatible = found->second;
        }
        const std::optional<Version> newer = newer_version(current->second, compatible);
        if (!newer) {
            return false;
        }
        const VersionFile* file = chosen_file(*newer);
        if (file == nullptr) {
            return failure("Aucun fichier à télécharger.");
        }
        if (!is_jar_name(file->filename)) {
            return failure("La version " + newer->version_number + " n'a pas de fichier .jar.");
        }
        if (const auto refused = refused_address(file->url)) {
            return failure(*refused);
        }
        // The name becomes the part file's: checked before anything is written.
        if (!is_valid_mod_file_name(file->filename)) {
            return failure("nom de fichier inattendu");
        }
        auto jar = download(*file);
        if (!jar) {
            return failure(std::move(jar).error());
        }
        return replace(mod, file->filename, *jar);
    }

  private:
    // Why the file may not be fetched from that address: only the download host is asked.
    std::optional<std::string> refused_address(const std::string& url) const {
        const auto address = parse_url(url);
        if (!address) {
            return "Adresse de téléchargement invalide.";
        }
        if (address->scheme != "https" || !download_host_ || address->host != download_host_) {
            return "Adresse de téléchargement inattendue.";
        }
        return std::nullopt;
    }

    // The file streamed beside the mods, checked against the SHA-512 Modrinth gives: sealed under
    // ".<file name>.part" until it is put in place.
    qv::Expected<FetchedFile, std::string> download(const VersionFile& file) const {
        DownloadJob job{.url = file.url,
                        .destination = folder_ / file.filename,
                        .max_bytes = largest_download_};
        if (const auto expected = file.hashes.find("sha512"); expected != file.hashes.end()) {
            job.expected_hash = ExpectedHash::sha512(expected->second);
        }
        auto fetched =
            fetch_sealed_file(client_, job, folder_, {.part_name = "." + file.filename + ".part"});
        if (fetched) {
            return std::move(*fetched);
        }
        return failure(fetch_failure_text(fetched.error(), download_words,
                                          {.name = file.filename, .cap = job.max_bytes}));
    }

    // Puts the fetched jar in place of the mod's under `filename`, keeping its enabled state.
    Outcome replace(const PersonalMod& mod, const std::string& filename, FetchedFile& jar) const {
        const FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.is_open()) {
            return failure(error_text(errno));
        }
        const std::string old_name = mod.enabled ? mod.file : disabled_file_name(mod.file);
        const std::string target = mod.enabled ? filename : disabled_file_name(filename);
        struct stat old_jar {};
        if (::fstatat(folder.get(), old_name.c_str(), &old_jar, AT_SYMLINK_NOFOLLOW) != 0) {
            return failure(error_text(errno));
        }
        // The target may be the old jar itself (the same name, or one differing in case on a
        // file system that ignores case); anything else there belongs to another mod.
        struct stat taken {};
        if (::fstatat(folder.get(), target.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!same_file(taken, old_jar)) {
                return failure("un autre mod personnel porte déjà ce nom de fichier.");
            }
        } else if (errno != ENOENT) {
            return failure(error_text(errno));
        }
        if (const std::error_code error = jar.place(target)) {
            return failure(error.message());
        }
        // The rename itself survives a crash once the folder is flushed too.
        ::fsync(folder.get());
        return remove_old_jar(folder, old_name, target);
    }

    // Deletes the old jar unless the new one took its place: compared as files, not as names.
    static Outcome remove_old_jar(const FileDescriptor& folder, const std::string& old_name,
                                  const std::string& target) {
        struct stat written {};
        struct stat old_jar {};
        if (::fstatat(folder.get(), target.c_str(), &written, AT_SYMLINK_NOFOLLOW) != 0) {
            return failure(error_text(errno));
        }
        if (::fstatat(folder.get(), old_name.c_str(), &old_jar, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? Outcome(true) : failure(error_text(errno));
        }
        if (!same_file(written, old_jar) && ::unlinkat(folder.get(), old_name.c_str(), 0) != 0 &&
            errno != ENOENT) {
            return failure(error_text(errno));
        }
        return true;
    }

    const HttpClient& client_;
    const fs::path& folder_;
    const std::string& minecraft_version_;
    std::uint64_t largest_download_;
    std::optional<std::string> download_host_;
};

} // namespace

json to_json(const std::vector<PersonalMod>& mods, const ModUpdateResults& results) {
    json object = json::object();
    object["mods"] = to_json(mods);
    object["updated"] = results.updated;
    object["errors"] = results.errors;
    return object;
}

ModUpdateResults update_mod_files(const HttpClient& client, const fs::path& folder,
                                  const std::vector<std::string>& files,
                                  const std::string& minecraft_version,
                                  std::uint64_t largest_download) {
    const ModUpdater updater(client, folder, minecraft_version, largest_download);
    ModUpdateResults results;
    for (const std::string& name : files) {
        if (!is_valid_mod_file_name(name)) {
            continue;
        }
        // Listed anew each time: an earlier update may have renamed a jar.
        const std::vector<PersonalMod> mods = read_personal_mods_dir(folder);
        const auto mod = std::ranges::find(mods, name, &PersonalMod::file);
        if (mod == mods.end()) {
            continue;
        }
        const Outcome outcome = updater.update(*mod);
        if (!outcome) {
            results.errors.push_back(mod->name + " : " + outcome.error());
        } else if (*outcome) {
            results.updated.push_back(mod->name);
        }
    }
    return results;
}

} // namespace qv::game
