#pragma once

#include "core/json.hpp"
#include "standins/standin_server.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv::standins {

// How the package download answers.
enum class PackageDelivery : std::uint8_t {
    whole,           // with Content-Length
    without_length,  // chunked, no Content-Length
    cut,             // announces the whole package, sends half, closes
    announced_large, // announces `announced_size` bytes, sends nothing
    streamed_large,  // no Content-Length, sends `announced_size` zero bytes
    paced,           // with Content-Length, in pieces of 1 MiB with a short pause between them
    trickle,         // with Content-Length, 16 bytes every 200 ms
};

// The launcher's update service on the community API's server: GET
// /launcher/update/linux/{arch}/{version} (204 until a release is offered, else its description
// with a package url under /launcher/packages/), GET /launcher/packages/{name} (the package),
// GET /launcher/latest (the listing of the latest release's files) and GET /launcher/files/{name}
// (a file of that listing).
class UpdateServerStandin {
  public:
    struct Release {
        std::string version;
        json notes = nullptr;
        std::string package;   // the package's bytes
        std::string signature; // the Base64 of its minisign signature file
        PackageDelivery delivery = PackageDelivery::whole;
        std::uint64_t announced_size = 0;
    };

    // Registers the routes on `server`, which must not be started yet.
    explicit UpdateServerStandin(StandinServer& server);
    UpdateServerStandin(const UpdateServerStandin&) = delete;
    UpdateServerStandin& operator=(const UpdateServerStandin&) = delete;

    // The release the endpoint describes; none answers 204.
    void offer(std::optional<Release> release);
    // The update endpoint answers this status and body in place of the release (status 0: back
    // to the release).
    void override_checks(int status, std::string body = {});
    // The reply to GET /launcher/latest.
    void set_latest(json listing);
    // The reply to GET /launcher/files/{name}.
    void put_release_file(const std::string& name, std::string bytes);

    // The targets of the requests received, in order.
    std::vector<std::string> targets() const;

  private:
    StandinServer& server_;
    mutable std::mutex mutex_;
    std::optional<Release> release_;
    int check_status_ = 0;
    std::string check_body_;
    json latest_ = json::object();
    std::map<std::string, std::string, std::less<>> release_files_;
    std::vector<std::string> targets_;
};

} // namespace qv::standins
