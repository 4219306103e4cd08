#include "standins/microsoft_token.hpp"

#include "auth/pkce.hpp"
#include "core/json.hpp"

#include <array>
#include <openssl/evp.h>

namespace qv::standins {

namespace {

std::string s256(std::string_view verifier) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return auth::base64url_no_padding(std::span<const unsigned char>(digest.data(), size));
}

void refuse(httplib::Response& response, std::string_view error, std::string_view description) {
    json body = json::object();
    body["error"] = error;
    body["error_description"] = description;
    response.status = 400;
    response.set_content(dump_compact(body), "application/json; charset=utf-8");
}

} // namespace

MicrosoftTokenStandin::MicrosoftTokenStandin(StandinServer& server) : ScriptedService(server) {
    server.routes().Post(std::string(path),
                         [this](const httplib::Request& request, httplib::Response& response) {
                             if (!record_and_script(request, response)) {
                                 serve(request, response);
                             }
                         });
}

void MicrosoftTokenStandin::expect_client_id(std::string client_id) {
    std::lock_guard lock(mutex_);
    client_id_ = std::move(client_id);
}

void MicrosoftTokenStandin::issue_code(std::string code, std::string code_challenge,
                                       std::string redirect_uri) {
    std::lock_guard lock(mutex_);
    codes_.insert_or_assign(std::move(code),
                            IssuedCode{std::move(code_challenge), std::move(redirect_uri)});
}

void MicrosoftTokenStandin::approve_from(MicrosoftAuthorizeStandin& authorize) {
    authorize.answer_with([this](const FormPairs& query) -> std::optional<FormPairs> {
        std::string code;
        {
            std::lock_guard lock(mutex_);
            code = "M.C5_BAY.2.standin-code-" + std::to_string(++counter_);
        }
        issue_code(code, MicrosoftAuthorizeStandin::value_of(query, "code_challenge").value_or(""),
                   MicrosoftAuthorizeStandin::value_of(query, "redirect_uri").value_or(""));
        return FormPairs{
            {"code", code},
            {"state", MicrosoftAuthorizeStandin::value_of(query, "state").value_or("")}};
    });
}

void MicrosoftTokenStandin::accept_refresh_token(std::string token) {
    std::lock_guard lock(mutex_);
    refresh_tokens_.insert(std::move(token));
}

void MicrosoftTokenStandin::omit_refresh_token(bool omit) {
    std::lock_guard lock(mutex_);
    omit_refresh_token_ = omit;
}

std::optional<MicrosoftTokenStandin::Tokens> MicrosoftTokenStandin::last_issued() const {
    std::lock_guard lock(mutex_);
    return last_issued_;
}

ScriptedReply MicrosoftTokenStandin::oauth_error(std::string error, int status) {
    json body = json::object();
    body["error"] = std::move(error);
    body["error_description"] = "AADSTS00000: refus simulé par le service de test.";
    body["error_codes"] = json::array({0});
    return {status, "application/json; charset=utf-8", dump_compact(body)};
}

ScriptedReply MicrosoftTokenStandin::html_error_page(int status) {
    return {status, "text/html; charset=utf-8",
            "<!DOCTYPE html><html><head><title>Service indisponible</title></head>"
            "<body><h1>Le service est momentanément indisponible.</h1></body></html>"};
}

void MicrosoftTokenStandin::serve(const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Content-Type") != "application/x-www-form-urlencoded") {
        refuse(response, "invalid_request", "AADSTS900144: form body expected.");
        return;
    }
    const FormPairs form = form_urldecode(request.body);
    const auto field = [&form](std::string_view key) {
        return MicrosoftAuthorizeStandin::value_of(form, key);
    };
    std::lock_guard lock(mutex_);
    const auto client_id = field("client_id");
    if (!client_id) {
        refuse(response, "invalid_request", "AADSTS900144: client_id missing.");
        return;
    }
    if (client_id_ && *client_id != *client_id_) {
        refuse(response, "invalid_client", "AADSTS700016: application not found.");
        return;
    }
    const auto grant = field("grant_type");
    if (grant == "authorization_code") {
        const auto code = field("code");
        const auto found = code ? codes_.find(*code) : codes_.end();
        if (found == codes_.end()) {
            refuse(response, "invalid_grant", "AADSTS70000: unknown or redeemed code.");
            return;
        }
        const IssuedCode issued = found->second;
        codes_.erase(found);
        if (field("redirect_uri") != issued.redirect_uri) {
            refuse(response, "invalid_grant", "AADSTS50148: redirect_uri mismatch.");
            return;
        }
        const auto verifier = field("code_verifier");
        if (!verifier || s256(*verifier) != issued.challenge) {
            refuse(response, "invalid_grant", "AADSTS501481: code_verifier mismatch.");
            return;
        }
    } else if (grant == "refresh_token") {
        const auto token = field("refresh_token");
        if (!token || !refresh_tokens_.contains(*token)) {
            refuse(response, "invalid_grant", "AADSTS70000: refresh token expired or revoked.");
            return;
        }
    } else {
        refuse(response, "unsupported_grant_type", "AADSTS70003: grant type not supported.");
        return;
    }
    const std::string n = std::to_string(++counter_);
    Tokens tokens{"EwBQA-standin-microsoft-access-" + n, "M.C5_BAY.-standin-refresh-" + n};
    json body = json::object();
    body["token_type"] = "Bearer";
    body["scope"] = "XboxLive.signin offline_access";
    body["expires_in"] = 3600;
    body["ext_expires_in"] = 3600;
    body["access_token"] = tokens.access_token;
    if (omit_refresh_token_) {
        tokens.refresh_token.clear();
    } else {
        body["refresh_token"] = tokens.refresh_token;
        refresh_tokens_.insert(tokens.refresh_token);
    }
    last_issued_ = tokens;
    response.set_content(dump_compact(body), "application/json; charset=utf-8");
}

} // namespace qv::standins
