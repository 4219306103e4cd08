#pragma once

#include "core/command_error.hpp"
#include "core/expected.hpp"
#include "core/http.hpp"

#include <string>
#include <string_view>

namespace qv::auth {

// An Xbox Live or XSTS token with the user hash of its reply.
struct XboxToken {
    std::string token;
    std::string user_hash;
};

// A 2xx reply: its Token and the uhs of the first xui claim; else the failure detail
// ("HTTP {status}: {body}", "réponse inattendue: ...", "aucun user hash (uhs) dans la réponse").
qv::Expected<XboxToken, std::string> read_xbl_response(const HttpResponse& response);

// Xbox Live user authentication with the Microsoft access token; "xbox_live_failed" otherwise.
Result<XboxToken> xbox_live_authenticate(const HttpClient& client,
                                         std::string_view microsoft_access_token);

// An XSTS token for Minecraft Services; "xsts_no_xbox_account" (silent) for a Microsoft account
// without an Xbox profile, "xsts_failed" otherwise.
Result<XboxToken> xsts_authorize(const HttpClient& client, std::string_view xbox_live_token);

// "xsts_failed"; writes "[auth] échec XSTS: {detail}" to standard error.
CommandError xsts_failed_error(std::string_view detail);

} // namespace qv::auth
