#pragma once

#include "core/http.hpp"
#include "core/http_trust.hpp"

#include <curl/curl.h>
#include <memory>
#include <string_view>

namespace qv::inline core {

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyFree>;

struct MultiFree {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiFree>;

struct CurlSlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaderList = std::unique_ptr<curl_slist, CurlSlistFree>;

// One request set up on a libcurl easy handle with a client's limits, trust, proxies and header
// checks. Run it with curl_easy_perform (see run_transfer) or add the handle to a multi handle,
// then hand libcurl's result to finish(). The handle is reset when the object goes, keeping only
// its connections and TLS sessions for the next request; the handle itself stays the caller's.
class EasyTransfer {
  public:
    // Fails, setting nothing, when a header field of the request is invalid.
    static qv::Expected<EasyTransfer, HttpError>
    prepare(CURL* easy, const HttpClientProfile& profile, const ExtraTrustAnchors* anchors,
            HttpRequest request, HttpHeadHandler on_head, HttpBodyHandler on_body);
    static qv::Expected<EasyTransfer, HttpError> prepare(CURL* easy, const HttpClient& client,
                                                         HttpRequest request,
                                                         HttpHeadHandler on_head,
                                                         HttpBodyHandler on_body) {
        return prepare(easy, client.profile(), client.trust_anchors(), std::move(request),
                       std::move(on_head), std::move(on_body));
    }

    EasyTransfer(EasyTransfer&&) noexcept;
    EasyTransfer& operator=(EasyTransfer&&) noexcept;
    ~EasyTransfer();

    CURL* easy() const;

    // The response head, or the error, from libcurl's result for this transfer.
    qv::Expected<HttpResponseHead, HttpError> finish(CURLcode code);

    struct Transfer; // what libcurl's callbacks share

  private:
    EasyTransfer() = default;
    void reset();

    std::unique_ptr<Transfer> transfer_;
    CurlHeaderList headers_;
};

// The error of `request`: its method and address without query or fragment (the query may carry
// secrets), then the cause.
HttpError request_error(const HttpRequest& request, HttpErrorKind kind, std::string_view cause);

// One request on a libcurl easy handle, performed at once.
qv::Expected<HttpResponseHead, HttpError> run_transfer(CURL* easy, const HttpClientProfile& profile,
                                                       const ExtraTrustAnchors* anchors,
                                                       const HttpRequest& request,
                                                       const HttpHeadHandler& on_head,
                                                       const HttpBodyHandler& on_body);

} // namespace qv::inline core
