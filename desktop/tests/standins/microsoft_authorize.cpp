#include "standins/microsoft_authorize.hpp"

namespace qv::standins {

MicrosoftAuthorizeStandin::MicrosoftAuthorizeStandin(StandinServer& server) : server_(server) {
    server.routes().Get(std::string(path), [this](const httplib::Request& request,
                                                  httplib::Response& response) {
        const std::size_t query_start = request.target.find('?');
        FormPairs query =
            query_start == std::string::npos
                ? FormPairs{}
                : form_urldecode(std::string_view(request.target).substr(query_start + 1));
        Answer answer;
        std::string code;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({request.target, query});
            answer = answer_;
            code = code_;
        }
        const auto redirect_uri = value_of(query, "redirect_uri");
        if (!redirect_uri) {
            response.status = 400;
            response.set_content("redirect_uri manquant", "text/plain; charset=utf-8");
            return;
        }
        std::optional<FormPairs> back;
        if (answer) {
            back = answer(query);
        } else {
            back = FormPairs{{"code", code}, {"state", value_of(query, "state").value_or("")}};
        }
        if (!back) {
            response.set_content("<!doctype html><title>Connexion</title><p>Connectez-vous.</p>",
                                 "text/html; charset=utf-8");
            return;
        }
        response.set_redirect(*redirect_uri + "?" + form_urlencode(*back), 302);
    });
}

void MicrosoftAuthorizeStandin::set_code(std::string code) {
    std::lock_guard lock(mutex_);
    code_ = std::move(code);
}

void MicrosoftAuthorizeStandin::answer_with(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<MicrosoftAuthorizeStandin::Request> MicrosoftAuthorizeStandin::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::optional<std::string> MicrosoftAuthorizeStandin::value_of(const FormPairs& pairs,
                                                               std::string_view key) {
    for (const auto& [name, value] : pairs) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace qv::standins
