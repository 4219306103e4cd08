#pragma once

#include "core/http.hpp"
#include "core/http_trust.hpp"

#include <curl/curl.h>

namespace qv {

// One request on a libcurl easy handle, with the profile's limits and trust. The handle is reset
// before it returns, keeping only its connections and TLS sessions for the next request.
tl::expected<HttpResponseHead, HttpError> run_transfer(CURL* easy, const HttpClientProfile& profile,
                                                       const ExtraTrustAnchors* anchors,
                                                       const HttpRequest& request,
                                                       const HttpHeadHandler& on_head,
                                                       const HttpBodyHandler& on_body);

} // namespace qv
