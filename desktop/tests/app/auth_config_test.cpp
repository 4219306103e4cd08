#include "app/auth_config.hpp"

#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace qv::app {
namespace {

using Vars = std::map<std::string, std::string>;

EnvLookup lookup_in(Vars vars) {
    return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
        const auto found = vars.find(name);
        if (found == vars.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

const AuthConfigDefaults with_defaults{"00000000-0000-0000-0000-000000000000",
                                       "https://api.quorvel.example"};
const AuthConfigDefaults without_defaults{};

std::string fatal_output(std::string_view cause) {
    return "[config] " + std::string(cause) + "\nconfiguration Microsoft manquante\n";
}

const std::string client_id_missing =
    "MICROSOFT_CLIENT_ID n'est pas défini. En développement, copiez desktop/.env.example vers "
    "desktop/.env ; pour un launcher installé, définissez-le à la compilation. Voir le README.";

std::string https_required(std::string_view address) {
    return "QUORVEL_API_URL doit être en https:// (« " + std::string(address) +
           " ») : le jeton Minecraft ne doit jamais circuler en clair.";
}

TEST(EnvSetting, TakesTheRuntimeValueOverTheDefaultAndTrims) {
    EXPECT_EQ(env_setting(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(env_setting(std::nullopt, "default"), "default");
    EXPECT_EQ(env_setting(" value\t", "default"), "value");
    EXPECT_EQ(env_setting("\xC2\xA0value\xE2\x80\x83", std::nullopt), "value");
    // A runtime value that is empty or blank wins over the default and counts as not set.
    EXPECT_EQ(env_setting("", "default"), std::nullopt);
    EXPECT_EQ(env_setting(" \n ", "default"), std::nullopt);
    EXPECT_EQ(env_setting(std::nullopt, "  "), std::nullopt);
}

TEST(RedirectPort, ReadsAnUnsignedDecimalUpTo65535) {
    const std::vector<std::pair<std::optional<std::string>, std::uint16_t>> cases = {
        {"9000", 9000},       {"+9000", 9000}, {"0", 0},        {"65535", 65535},
        {"00080", 80},        {" 9000", 8901}, {"9000 ", 8901}, {"-1", 8901},
        {"70000", 8901},      {"65536", 8901}, {"word", 8901},  {"", 8901},
        {"+", 8901},          {"-", 8901},     {"++1", 8901},   {"99999999999999999999", 8901},
        {std::nullopt, 8901},
    };
    for (const auto& [text, port] : cases) {
        EXPECT_EQ(parse_redirect_port(text), port) << text.value_or("<absent>");
    }
}

TEST(AuthConfigBuild, ReadsTheThreeSettings) {
    const AuthConfig config =
        build_auth_config(lookup_in({{"MICROSOFT_CLIENT_ID", "  my-client "},
                                     {"MICROSOFT_REDIRECT_PORT", "+9000"},
                                     {"QUORVEL_API_URL", "https://a.example"}}),
                          with_defaults);
    EXPECT_EQ(config.client_id, "my-client");
    EXPECT_EQ(config.redirect_port, 9000);
    EXPECT_EQ(config.api_base_url, "https://a.example");
}

TEST(AuthConfigBuild, MissingVariablesTakeTheBuildDefaults) {
    const AuthConfig config = build_auth_config(lookup_in({}), with_defaults);
    EXPECT_EQ(config.client_id, "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(config.redirect_port, 8901);
    EXPECT_EQ(config.api_base_url, "https://api.quorvel.example");
}

TEST(AuthConfigBuild, ApiAddressIsTrimmedAndLosesTrailingSlashesOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  https://api.example.com/ \t", "https://api.example.com"},
        {"https://api.example.com///", "https://api.example.com"},
        {"https://api.example.com/v1/", "https://api.example.com/v1"},
        {"HTTPS://API.Example.com/", "HTTPS://API.Example.com"},
        {"https://api.example.com:443/a%2Fb", "https://api.example.com:443/a%2Fb"},
    };
    for (const auto& [written, stored] : cases) {
        const AuthConfig config = build_auth_config(
            lookup_in({{"MICROSOFT_CLIENT_ID", "id"}, {"QUORVEL_API_URL", written}}),
            without_defaults);
        EXPECT_EQ(config.api_base_url, stored) << written;
    }
}

class AuthConfigDeath : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    static void expect_stop(const Vars& vars, const AuthConfigDefaults& defaults,
                            std::string_view cause) {
        EXPECT_EXIT(build_auth_config(lookup_in(vars), defaults),
                    ::testing::KilledBySignal(SIGABRT), ::testing::Eq(fatal_output(cause)));
    }
};

TEST_F(AuthConfigDeath, ConfigMissingFatalWritesTheCauseThenStops) {
    EXPECT_EXIT(config_missing_fatal("cause"), ::testing::KilledBySignal(SIGABRT),
                ::testing::Eq(fatal_output("cause")));
}

TEST_F(AuthConfigDeath, BlankClientIdStopsEvenWithADefault) {
    expect_stop({{"MICROSOFT_CLIENT_ID", "  "}}, with_defaults, client_id_missing);
    expect_stop({}, without_defaults, client_id_missing);
}

TEST_F(AuthConfigDeath, MissingClientIdIsTheOnlyFaultReported) {
    expect_stop({{"MICROSOFT_CLIENT_ID", ""}, {"QUORVEL_API_URL", "ftp://x.example"}},
                with_defaults, client_id_missing);
}

TEST_F(AuthConfigDeath, UnusableApiAddressStops) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" http://api.example.com/ ", https_required("http://api.example.com/")},
        {"ftp://files.example.com", "QUORVEL_API_URL : schéma « ftp » non supporté."},
        {"FTP://files.example.com", "QUORVEL_API_URL : schéma « ftp » non supporté."},
        {"not a url", "QUORVEL_API_URL invalide : « not a url »."},
        {"https://exa mple.com", "QUORVEL_API_URL invalide : « https://exa mple.com »."},
        // A blank address falls back to the local development address, which is refused.
        {"  ", https_required("http://localhost:8787")},
    };
    for (const auto& [written, cause] : cases) {
        SCOPED_TRACE(written);
        expect_stop({{"MICROSOFT_CLIENT_ID", "id"}, {"QUORVEL_API_URL", written}}, with_defaults,
                    cause);
    }
}

TEST_F(AuthConfigDeath, NoAddressAndNoDefaultTriesTheLocalAddress) {
    expect_stop({{"MICROSOFT_CLIENT_ID", "id"}}, without_defaults,
                https_required("http://localhost:8787"));
}

} // namespace
} // namespace qv::app
