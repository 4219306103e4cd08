#include "portal/portal_request.hpp"

#include "core/http_status.hpp"

namespace qv::portal {

std::string api_base(const AuthConfig& config) {
    std::string_view base = config.api_base_url;
    while (base.ends_with('/')) {
        base.remove_suffix(1);
    }
    return std::string(base);
}

CommandError unexpected_reply_error(std::string_view reason) {
    return network_error("réponse API Quorvel inattendue: " + std::string(reason));
}

Result<json> portal_request(const PortalRequest& request) {
    // A client of its own for each request: nothing is pooled or kept between requests.
    const HttpClient client =
        request.deadline_detail ? picture_http_client() : content_http_client();
    HttpRequest http;
    http.method = request.method;
    http.url = std::string(request.base) + request.path;
    http.bearer_token = request.bearer_token;
    if (request.body) {
        http.set_json_body(*request.body);
    }

    std::optional<int> status;
    std::string body;
    auto sent = client.send(http, [&status](const HttpResponseHead& head) {
        status = head.status;
        return true;
    });
    if (sent) {
        status = sent->status;
        body = std::move(sent->body);
    } else {
        const HttpError& error = sent.error();
        if (request.deadline_detail && error.kind == HttpErrorKind::timeout) {
            return tl::unexpected(network_error(*request.deadline_detail));
        }
        if (!status) {
            return tl::unexpected(network_error("API Quorvel injoignable: " + error.text));
        }
        if (is_success_status(*status)) {
            return tl::unexpected(unexpected_reply_error(error.text));
        }
    }
    if (!is_success_status(*status)) {
        return tl::unexpected(network_error("API Quorvel a répondu " + status_text(*status) +
                                            " sur " + request.path + ": " + body));
    }
    auto parsed = parse_json_strict(body);
    if (!parsed) {
        return tl::unexpected(unexpected_reply_error(parsed.error()));
    }
    return std::move(*parsed);
}

} // namespace qv::portal
