#include "shell/asset_scheme.hpp"

#include "shell/asset_table.hpp"

#include <string>

namespace qv::shell {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const PackagedAsset* asset = find_packaged_asset(path ? path : "");
    if (asset == nullptr) {
        finish_with_error(request, "aucune page dans l'interface empaquetée");
        return;
    }
    auto plain = decompress_asset(*asset);
    if (!plain) {
        finish_with_error(request, plain.error());
        return;
    }
    auto* bytes_owner = new std::string(std::move(*plain));
    GBytes* bytes = g_bytes_new_with_free_func(
        bytes_owner->data(), bytes_owner->size(),
        [](gpointer owner) { delete static_cast<std::string*>(owner); }, bytes_owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    const std::string content_type(asset->content_type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // Also as a header, so that the page's own requests (fetch) see the type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

} // namespace

void register_asset_scheme(WebKitWebContext* context) {
    const std::string scheme(asset_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so that the page keeps the features of a secure context; CORS-enabled, so that its
    // module scripts (loaded in CORS mode) are accepted.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

bool is_page_uri(const char* uri) {
    if (uri == nullptr) {
        return false;
    }
    char* scheme = g_uri_parse_scheme(uri);
    const bool page = scheme != nullptr && asset_scheme == scheme;
    g_free(scheme);
    return page;
}

} // namespace qv::shell
