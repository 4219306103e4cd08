#include "standins/update_server.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace qv::standins {

namespace {

constexpr std::string_view package_path = "/launcher/packages/Quorvel";
constexpr std::size_t piece_bytes = 64 * 1024;

constexpr std::size_t paced_piece_bytes = 1024 * 1024;
constexpr std::chrono::milliseconds piece_pause{25};

constexpr std::size_t trickle_piece_bytes = 16;
constexpr std::chrono::milliseconds trickle_pause{200};

void send_package(const StandinServer& server, httplib::Response& response,
                  const UpdateServerStandin::Release& release) {
    const std::string type = "application/octet-stream";
    switch (release.delivery) {
    case PackageDelivery::paced:
        response.set_content_provider(
            release.package.size(), type,
            [&server, package = release.package](std::size_t offset, std::size_t,
                                                 httplib::DataSink& sink) {
                if (offset > 0 && !server.pause(piece_pause)) {
                    return false;
                }
                const std::size_t count = std::min(paced_piece_bytes, package.size() - offset);
                return sink.write(package.data() + offset, count);
            });
        return;
    case PackageDelivery::trickle:
        response.set_content_provider(
            release.package.size(), type,
            [&server, package = release.package](std::size_t offset, std::size_t,
                                                 httplib::DataSink& sink) {
                if (!server.pause(trickle_pause)) {
                    return false;
                }
                const std::size_t count = std::min(trickle_piece_bytes, package.size() - offset);
                return sink.write(package.data() + offset, count);
            });
        return;
    case PackageDelivery::whole:
        response.set_content(release.package, type);
        return;
    case PackageDelivery::without_length:
        response.set_chunked_content_provider(
            type, [package = release.package](std::size_t offset, httplib::DataSink& sink) {
                if (offset < package.size()) {
                    const std::size_t count = std::min(piece_bytes, package.size() - offset);
                    sink.write(package.data() + offset, count);
                } else {
                    sink.done();
                }
                return true;
            });
        return;
    case PackageDelivery::cut:
        response.set_content_provider(
            release.package.size(), type,
            [half = release.package.substr(0, release.package.size() / 2)](
                std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0 && !half.empty()) {
                    sink.write(half.data(), half.size());
                }
                return false;
            });
        return;
    case PackageDelivery::announced_large:
        response.set_content_provider(
            release.announced_size, type,
            [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    case PackageDelivery::streamed_large:
        response.set_chunked_content_provider(
            type, [size = release.announced_size](std::size_t offset, httplib::DataSink& sink) {
                if (offset < size) {
                    const std::string zeros(std::min<std::uint64_t>(piece_bytes, size - offset),
                                            '\0');
                    return sink.write(zeros.data(), zeros.size());
                }
                sink.done();
                return true;
            });
        return;
    }
}

} // namespace

UpdateServerStandin::UpdateServerStandin(StandinServer& server) : server_(server) {
    httplib::Server& routes = server.routes();
    routes.Get(R"(/launcher/update/linux/([^/]+)/([^/]+))",
               [this](const httplib::Request& request, httplib::Response& response) {
                   std::scoped_lock lock(mutex_);
                   targets_.push_back(request.target);
                   if (check_status_ != 0) {
                       response.status = check_status_;
                       response.set_content(check_body_, "application/json");
                       return;
                   }
                   if (!release_) {
                       response.status = 204;
                       return;
                   }
                   const json description = {{"version", release_->version},
                                             {"notes", release_->notes},
                                             {"pub_date", "2026-12-01T10:00:00Z"},
                                             {"url", server_.url(package_path)},
                                             {"signature", release_->signature}};
                   response.set_content(dump_compact(description), "application/json");
               });
    routes.Get(std::string(package_path),
               [this](const httplib::Request& request, httplib::Response& response) {
                   std::scoped_lock lock(mutex_);
                   targets_.push_back(request.target);
                   if (!release_) {
                       response.status = 404;
                       return;
                   }
                   send_package(server_, response, *release_);
               });
    routes.Get("/launcher/latest",
               [this](const httplib::Request& request, httplib::Response& response) {
                   std::scoped_lock lock(mutex_);
                   targets_.push_back(request.target);
                   response.set_content(dump_compact(latest_), "application/json");
               });
    routes.Get(R"(/launcher/files/([^/]+))", [this](const httplib::Request& request,
                                                    httplib::Response& response) {
        std::scoped_lock lock(mutex_);
        targets_.push_back(request.target);
        const auto file = release_files_.find(request.matches[1].str());
        if (file == release_files_.end()) {
            response.status = 404;
            return;
        }
        response.set_header("Content-Disposition", "attachment; filename=\"" + file->first + "\"");
        response.set_content(file->second, "application/vnd.debian.binary-package");
    });
}

void UpdateServerStandin::offer(std::optional<Release> release) {
    std::scoped_lock lock(mutex_);
    release_ = std::move(release);
}

void UpdateServerStandin::override_checks(int status, std::string body) {
    std::scoped_lock lock(mutex_);
    check_status_ = status;
    check_body_ = std::move(body);
}

void UpdateServerStandin::set_latest(json listing) {
    std::scoped_lock lock(mutex_);
    latest_ = std::move(listing);
}

void UpdateServerStandin::put_release_file(const std::string& name, std::string bytes) {
    std::scoped_lock lock(mutex_);
    release_files_.insert_or_assign(name, std::move(bytes));
}

std::vector<std::string> UpdateServerStandin::targets() const {
    std::scoped_lock lock(mutex_);
    return targets_;
}

} // namespace qv::standins
