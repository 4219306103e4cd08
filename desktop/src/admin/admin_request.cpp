/*
 * Sends one staff request to the community API and turns the outcome into a JSON value or a
 * CommandError. admin_request builds the address from the API base, the path and the query
 * (request_address), attaches the body by its kind (attach_body), sends it with a fresh client,
 * then reads a 2xx reply as strict JSON or turns any other status into a message
 * (refusal_message). staff_request only takes the session's token first and then hands over to
 * admin_request, so every staff command meets the same failure handling.
 */
#include "admin/admin_request.hpp"

#include "core/http_status.hpp"
#include "core/text.hpp"
#include "portal/portal_request.hpp"

#include <optional>
#include <utility>

namespace qv::admin {

namespace {

// The member sees only the fixed text; the logged cause joins the bare path and the transport or
// parser error, so the query never appears in it.
CommandError unreachable(std::string_view path, std::string_view error) {
    std::string cause(path);
    cause.append(" : ").append(error);
    return fail_with_log("Serveur Quorvel injoignable.", cause);
}

// The address with the query pairs added, or the parser's fault.
qv::Expected<std::string, std::string> request_address(std::string address,
                                                       const FormPairs& query) {
    // With no pairs the address is returned without being parsed, so it gains no "?" and a
    // malformed base is not caught here.
    if (query.empty()) {
        return address;
    }
    // Parsing happens only to append the pairs; href() writes the address back out with them added
    // in their given order.
    auto url = parse_url(address);
    if (!url) {
        return tl::unexpected(std::move(url).error());
    }
    append_query_pairs(*url, query);
    return url->href();
}

void attach_body(HttpRequest& request, const AdminBody& body) {
    // Kind::none touches neither the headers nor the body; json goes through set_json_body, while
    // jar and bytes copy the raw bytes with their own Content-Type.
    switch (body.kind) {
    case AdminBody::Kind::none:
        break;
    case AdminBody::Kind::json:
        request.set_json_body(body.value);
        break;
    case AdminBody::Kind::jar:
        request.headers.add("Content-Type", "application/java-archive");
        request.body = body.bytes;
        break;
    case AdminBody::Kind::bytes:
        request.headers.add("Content-Type", "application/octet-stream");
        request.body = body.bytes;
        break;
    }
}

// The reply's own "error" text, else "Le serveur a répondu {status}.".
std::string refusal_message(int status, std::string_view text) {
    // Only an object whose "error" member is a string is used. Non-JSON text, an array, or
    // {"error": 5} on a 404 all fall back to "Le serveur a répondu " + status_text(404) + ".".
    if (auto reply = parse_json_strict(text); reply && reply->is_object()) {
        if (const auto error = reply->find("error"); error != reply->end() && error->is_string()) {
            return error->get<std::string>();
        }
    }
    return "Le serveur a répondu " + status_text(status) + ".";
}

} // namespace

// Each factory sets only its kind and its one member; the other member keeps its empty default.
AdminBody AdminBody::of_json(json value) {
    return AdminBody{.kind = Kind::json, .value = std::move(value)};
}

AdminBody AdminBody::of_jar(std::string bytes) {
    return AdminBody{.kind = Kind::jar, .bytes = std::move(bytes)};
}

AdminBody AdminBody::of_bytes(std::string bytes) {
    return AdminBody{.kind = Kind::bytes, .bytes = std::move(bytes)};
}

Result<json> admin_request(const AuthConfig& config, std::string_view token, HttpMethod method,
                           std::string_view path, const FormPairs& query, const AdminBody& body) {
    // The path is appended unencoded; callers must encode any outside identifier before it reaches
    // here.
    auto address = request_address(portal::api_base(config) + std::string(path), query);
    if (!address) {
        return tl::unexpected(unreachable(path, address.error()));
    }
    HttpRequest request;
    request.method = method;
    request.url = std::move(*address);
    request.bearer_token = std::string(token);
    attach_body(request, body);

    // A client of its own for each request: nothing is pooled or kept between requests.
    const HttpClient client = build_http_client();
    std::optional<int> status;
    std::string received;
    // The head callback records the status as soon as the headers arrive and returns true so the
    // transfer goes on; a failure after that point still leaves a known status.
    auto sent = client.send(request, [&status](const HttpResponseHead& head) {
        status = head.status;
        return true;
    });
    // A complete reply overrides the status from the head. Only a failure before any head means no
    // answer came at all.
    if (sent) {
        status = sent->status;
        received = std::move(sent->body);
    } else if (!status) {
        return tl::unexpected(unreachable(path, sent.error().text));
    }
    // A status without its whole body (cut short or too long) leaves the reply empty.

    const std::string text = decode_utf8_lossy(received);
    // A 2xx reply must parse as one strict JSON value, so an empty body (such as a body lost after
    // the head) fails here as an unexpected reply.
    if (is_success_status(*status)) {
        auto reply = parse_json_strict(text);
        if (!reply) {
            return tl::unexpected(fail_with_log("Réponse du serveur inattendue.",
                                                std::string(path) + " : " + reply.error()));
        }
        return std::move(*reply);
    }
    std::string message = refusal_message(*status, text);
    // A 403 is built with command_error rather than fail_with_log, so the refusal is shown but
    // never logged.
    if (*status == 403) {
        return tl::unexpected(command_error(CommandErrorKind::operation_failed, message));
    }
    // Any other status logs the path, the status text and the decoded reply text alongside the
    // message shown.
    return tl::unexpected(fail_with_log(std::move(message), std::string(path) + " : " +
                                                                status_text(*status) + " " + text));
}

Result<json> staff_request(const AuthConfig& config, SessionState& session, HttpMethod method,
                           std::string_view path, const FormPairs& query, const AdminBody& body) {
    // Without a token the session's own error is returned and nothing is sent.
    auto token = current_access_token(session);
    if (!token) {
        return tl::unexpected(std::move(token).error());
    }
    return admin_request(config, *token, method, path, query, body);
}

} // namespace qv::admin
