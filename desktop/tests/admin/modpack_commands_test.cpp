/*
 * Checks that each admin command of the page sends exactly one request to the community API and
 * hands back its reply unchanged. `expect_relayed` drives a table of `Relay` rows through `call`
 * and compares every recorded request with the row. The other tests cover refusals that happen
 * before any request: picture sizes and identifiers are checked ahead of the session, bad argument
 * types are rejected, and a missing session sends nothing. They also check how path identifiers
 * are encoded and how the API's own refusals reach the page.
 */
#include "admin/staff_fixture.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qv::admin {
namespace {

using testing_support::invalid_session_failure;
using testing_support::operation_failure;
using testing_support::StaffTest;

class HostCommands : public StaffTest {
  protected:
    // The draft mod of the stand-in with that identifier, or null.
    json draft_mod(std::string_view id) const {
        // The view is fetched afresh on each call, so the result reflects every change made by
        // commands run earlier in the test.
        const json view = api_.modpack_view();
        for (const json& mod : view["draft"]["mods"]) {
            if (mod["id"] == id) {
                return mod;
            }
        }
        // A JSON null, not an empty object, so callers can compare the result against nullptr.
        return nullptr;
    }

    // One command as the page calls it, the one request it must send, and its answer.
    struct Relay {
        // Command name as the page passes it to `call`.
        const char* command;
        json args;
        const char* method;
        // Exact request target expected, query string included, with identifiers already
        // percent-encoded.
        std::string target;
        std::optional<json> body; // none: no body and no Content-Type
        // Expected Content-Type when `body` is empty; an empty string means the header must be
        // absent.
        std::string content_type;
        // Evaluated only after the command has run, so it can read the API's state as the command
        // left it.
        std::function<json()> answer;
    };

    void expect_relayed(const std::vector<Relay>& relays) {
        // Signs in once for the whole table; every relayed request must carry this token as a
        // bearer token.
        const std::string token = sign_in_as("Kessian");
        for (const Relay& relay : relays) {
            // The trace names the command and its compact arguments, so a failure points at one
            // row of the table.
            SCOPED_TRACE(std::string(relay.command) + " " + dump_compact(relay.args));
            // The request count is taken before the call, so each row must add exactly one
            // request, neither zero nor two.
            const std::size_t before = api_.requests().size();
            const auto answer = call(relay.command, relay.args);
            // `answer.value` holds the failure text when the call does not resolve, hence it is
            // streamed into the assertion message.
            ASSERT_TRUE(answer.resolved) << answer.value;
            EXPECT_EQ(answer.value, relay.answer());

            const auto received = api_.requests();
            ASSERT_EQ(received.size(), before + 1);
            // The request this row just caused is the last one recorded.
            const auto& request = received.back();
            EXPECT_EQ(request.method, relay.method);
            EXPECT_EQ(request.target, relay.target);
            EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
            if (relay.body) {
                // The body is parsed strictly and compared as JSON, so key order and spacing are
                // free. A body that does not parse becomes a string that no expected object can
                // equal.
                EXPECT_EQ(parse_json_strict(request.body).value_or(json("not JSON")), *relay.body)
                    << request.body;
                EXPECT_EQ(request.header("Content-Type"), "application/json");
            } else {
                // With no JSON body expected and no content type, the body must be empty. When a
                // content type is expected, such as raw picture bytes, the body is compared with
                // itself and only the header is checked here.
                EXPECT_EQ(request.body, relay.content_type.empty() ? "" : request.body);
                // A missing header counts as an empty string, which matches rows that expect no
                // Content-Type.
                EXPECT_EQ(request.header("Content-Type").value_or(""), relay.content_type);
            }
        }
    }
};

// Runs the draft commands in a fixed order, since later rows depend on the state earlier ones
// leave; for example `admin_remove_mod` runs last and the final check confirms it.
TEST_F(HostCommands, DraftCommandsSendOneRequestAndAnswerWithTheReply) {
    // Shared expected answer for commands that reply with the whole modpack view.
    const auto view = [this] { return api_.modpack_view(); };
    expect_relayed({
        {"admin_get_modpack", json::object(), "GET", "/admin/modpack", {}, "", view},
        {"admin_get_history",
         json::object(),
         "GET",
         "/admin/modpack/history",
         {},
         "",
         [] {
             // An empty history, as the API holds before anything is published.
             return json{{"entries", json::array()}};
         }},
        {"admin_check_updates",
         json::object(),
         "GET",
         "/admin/modpack/updates",
         {},
         "",
         [this] {
             auto updates = api_.modpack_view();
             // The update report lists one mod with a newer release and gives the game version,
             // the latest loader version and the published loader version side by side.
             return json{{"mods",
                          {{{"id", "fabric-api"}, {"status", "up-to-date"}},
                           {{"id", "sodium"},
                            {"status", "update"},
                            {"latest",
                             {{"version", "0.6.14+mc1.21.4"},
                              {"type", "release"},
                              {"minecraft", {"1.21.4"}}}}},
                           {{"id", "quorvel-staff-tools"}, {"status", "up-to-date"}}}},
                         {"fabric",
                          {{"minecraftVersion", "1.21.4"},
                           {"latest", "0.16.14"},
                           {"published", "0.16.10"}}}};
         }},
        // Without ids (absent or null), every available update, and no body at all.
        {"admin_apply_updates",
         json::object(),
         "POST",
         "/admin/modpack/updates/apply",
         {},
         "",
         [this] {
             // The first apply call takes the one available update. The calls after it expect an
             // empty `updated` list.
             return json{{"view", api_.modpack_view()},
                         {"errors", json::array()},
                         {"updated", {"Sodium 0.6.14+mc1.21.4"}}};
         }},
        {"admin_apply_updates",
         {{"ids", nullptr}},
         "POST",
         "/admin/modpack/updates/apply",
         {},
         "",
         [this] {
             // A null `ids` is treated like an absent one: no body and no Content-Type are sent.
             return json{{"view", api_.modpack_view()},
                         {"errors", json::array()},
                         {"updated", json::array()}};
         }},
        {"admin_apply_updates",
         {{"ids", json::array()}},
         "POST",
         "/admin/modpack/updates/apply",
         json{{"ids", json::array()}},
         "application/json",
         [this] {
             // An empty array, unlike null or absence, is sent as a JSON body, asking for no
             // update at all.
             return json{{"view", api_.modpack_view()},
                         {"errors", json::array()},
                         {"updated", json::array()}};
         }},
        {"admin_apply_updates",
         {{"ids", {"fabric-api", "fantôme"}}},
         "POST",
         "/admin/modpack/updates/apply",
         json{{"ids", {"fabric-api", "fantôme"}}},
         "application/json",
         [this] {
             // An unknown identifier is reported in `errors` while the call itself still resolves;
             // the known one needed no update.
             return json{{"view", api_.modpack_view()},
                         {"errors", {"\"fantôme\" : mod inconnu"}},
                         {"updated", json::array()}};
         }},
        {"admin_set_mod_update_channel",
         {{"id", "sodium"}, {"channel", "release"}},
         "PUT",
         "/admin/modpack/mods/sodium/update-channel",
         json{{"channel", "release"}},
         "application/json",
         view},
        {"admin_set_mod_audience",
         {{"id", "sodium"}, {"audience", "staff"}},
         "PUT",
         "/admin/modpack/mods/sodium/audience",
         json{{"audience", "staff"}},
         "application/json",
         view},
        {"admin_get_minecraft_versions",
         {{"snapshots", false}},
         "GET",
         "/admin/minecraft-versions?snapshots=0",
         {},
         "",
         [] {
             // The boolean `snapshots` argument becomes `0` or `1` in the query string; this reply
             // lists releases only.
             return json{{"versions",
                          {{{"id", "1.21.5"}, {"type", "release"}},
                           {{"id", "1.21.4"}, {"type", "release"}}}}};
         }},
        {"admin_get_minecraft_versions",
         {{"snapshots", true}},
         "GET",
         "/admin/minecraft-versions?snapshots=1",
         {},
         "",
         [] {
             // With `snapshots=1` the list also includes snapshot versions, kept in the API's
             // order.
             return json{{"versions",
                          {{{"id", "1.21.5"}, {"type", "release"}},
                           {{"id", "25w14a"}, {"type", "snapshot"}},
                           {{"id", "1.21.4"}, {"type", "release"}}}}};
         }},
        {"admin_update_settings",
         {{"minecraftVersion", "1.21.5"}},
         "PUT",
         "/admin/modpack/settings",
         json{{"minecraftVersion", "1.21.5"}},
         "application/json",
         view},
        {"admin_update_settings", json::object(), "PUT", "/admin/modpack/settings", json::object(),
         "application/json", view},
        {"admin_update_settings",
         {{"minecraftVersion", nullptr}},
         "PUT",
         "/admin/modpack/settings",
         json::object(),
         "application/json",
         view},
        {"admin_remove_mod",
         {{"id", "sodium"}},
         "DELETE",
         "/admin/modpack/mods/sodium",
         {},
         "",
         view},
    });
    // The changes reached the draft.
    EXPECT_EQ(draft_mod("sodium"), nullptr);
    // After the settings rows that sent `{}`, the draft holds no game version, even though an
    // earlier row set one.
    EXPECT_EQ(api_.modpack_view()["draft"]["minecraftVersion"], nullptr);
}

TEST_F(HostCommands, SettingsPicturesAndKeyCommandsSendOneRequestAndAnswerWithTheReply) {
    // Arbitrary picture bytes, compared byte for byte after upload.
    const std::string png = "\x89PNG\r\n\x1a\n-picture";
    // Converted to a JSON array of unsigned bytes, the form the page sends for the `bytes`
    // argument.
    const json png_bytes(std::vector<std::uint8_t>(png.begin(), png.end()));
    // The identifier the API is expected to give the first uploaded login picture: 24 characters
    // followed by the extension.
    const std::string first_picture = "000000000000000000000001.png";
    expect_relayed({
        {"admin_get_servers",
         json::object(),
         "GET",
         "/admin/servers",
         {},
         "",
         [] {
             // Two servers as the API lists them, each with an `id` the API assigned.
             return json{
                 {"servers",
                  {{{"id", "lobby"}, {"name", "Lobby"}, {"address", "127.0.0.1:25565"}},
                   {{"id", "survie"}, {"name", "Survie 1.21"}, {"address", "127.0.0.1:25566"}}}}};
         }},
        {"admin_update_servers",
         {{"servers", json::array()}},
         "PUT",
         "/admin/servers",
         json{{"servers", json::array()}},
         "application/json",
         [] {
             // An empty list is sent as is and answered with an empty list.
             return json{{"servers", json::array()}};
         }},
        {"admin_update_servers",
         {{"servers", {{{"name", "Créatif"}, {"address", "creatif.quorvel.fr"}}}}},
         "PUT",
         "/admin/servers",
         json{{"servers", {{{"name", "Créatif"}, {"address", "creatif.quorvel.fr"}}}}},
         "application/json",
         [] {
             // A server sent without an `id` comes back with one assigned by the API.
             return json{
                 {"servers",
                  {{{"name", "Créatif"}, {"address", "creatif.quorvel.fr"}, {"id", "serveur-1"}}}}};
         }},
        {"admin_get_resourcepack",
         json::object(),
         "GET",
         "/admin/resourcepack",
         {},
         "",
         [] {
             // The automatic mode carries a null URL.
             return json{{"mode", "auto"}, {"url", nullptr}};
         }},
        {"admin_update_resourcepack",
         {{"mode", "manual"}, {"url", "https://packs.quorvel.fr/saison 6.zip"}},
         "PUT",
         "/admin/resourcepack",
         json{{"mode", "manual"}, {"url", "https://packs.quorvel.fr/saison 6.zip"}},
         "application/json",
         [] {
             // The URL is passed through untouched, space included; it is part of the JSON body,
             // not of the path.
             return json{{"mode", "manual"}, {"url", "https://packs.quorvel.fr/saison 6.zip"}};
         }},
        {"admin_update_resourcepack",
         {{"mode", "auto"}},
         "PUT",
         "/admin/resourcepack",
         json{{"mode", "auto"}, {"url", nullptr}},
         "application/json",
         [] {
             // With only `mode` given, the body sent still carries `url` as an explicit null.
             return json{{"mode", "auto"}, {"url", nullptr}};
         }},
        {"admin_get_launcher_history",
         json::object(),
         "GET",
         "/admin/launcher",
         {},
         "",
         [] {
             // Launcher history entries come back as the API lists them, the newest first.
             return json{
                 {"entries",
                  {{{"version", "1.12.3"}, {"publishedAt", "2025-11-20"}, {"notes", "Correctifs."}},
                   {{"version", "1.12.2"}, {"publishedAt", "2025-10-02"}, {"notes", ""}}}}};
         }},
        {"admin_devices_signing_key",
         json::object(),
         "GET",
         "/admin/devices/signing-key",
         {},
         "",
         [] {
             // A 32-byte public key, Base64-encoded; the command returns the API's reply as is.
             return json{{"publicKey", encode_base64(std::string(32, '\x2a'))}};
         }},
        {"admin_upload_login_image",
         {{"bytes", png_bytes}},
         "POST",
         "/login-images",
         {},
         "application/octet-stream",
         [&] {
             // The upload is sent as raw bytes with `application/octet-stream`, and the reply
             // reports the same byte count as `png.size()`.
             return json{{"id", first_picture},
                         {"url", "/content/images/" + first_picture},
                         {"bytes", png.size()}};
         }},
        {"admin_delete_login_image",
         {{"id", first_picture}},
         "DELETE",
         "/login-images/" + first_picture,
         {},
         "",
         [&] {
             // The picture identifier goes into the path; the reply names the deleted picture.
             return json{{"deleted", first_picture}};
         }},
        {"admin_upload_welcome_image",
         {{"bytes", png_bytes}},
         "POST",
         "/welcome-image",
         {},
         "application/octet-stream",
         [&] {
             // The welcome picture's identifier is whatever the API assigns; it is used below to
             // read the stored bytes back.
             return json{{"id", "wi-nouvelle"},
                         {"url", "/content/images/wi-nouvelle"},
                         {"bytes", png.size()}};
         }},
        {"admin_delete_welcome_image",
         json::object(),
         "DELETE",
         "/welcome-image",
         {},
         "",
         [] {
             // Deleting the welcome picture takes no argument, since only one can exist.
             return json{{"deleted", true}};
         }},
    });
    // The picture bytes went unchanged.
    EXPECT_EQ(api_.picture(first_picture), png);
    EXPECT_EQ(api_.picture("wi-nouvelle"), png);
}

// An identifier from the page stays one path segment: it cannot climb to another route nor add a
// query.
TEST_F(HostCommands, IdentifiersGoIntoThePathAsOneEncodedSegment) {
    // A command, its arguments, and the exact encoded target that must reach the API.
    struct Case {
        const char* command;
        json args;
        std::string target;
    };
    // Slash, question mark, hash and space are percent-encoded. A segment made only of dots has
    // its dots encoded too, so it cannot be read as a relative path. Non-ASCII text is encoded as
    // its UTF-8 bytes, and `=` stays as it is.
    const std::vector<Case> cases = {
        {"admin_remove_mod", {{"id", "../servers"}}, "/admin/modpack/mods/..%2Fservers"},
        {"admin_remove_mod", {{"id", ".."}}, "/admin/modpack/mods/%2E%2E"},
        {"admin_remove_mod", {{"id", "a b?c#d"}}, "/admin/modpack/mods/a%20b%3Fc%23d"},
        {"admin_set_mod_audience",
         {{"id", "sodium/audience?x="}, {"audience", "all"}},
         "/admin/modpack/mods/sodium%2Faudience%3Fx=/audience"},
        {"admin_set_mod_update_channel",
         {{"id", "mod-é"}, {"channel", "any"}},
         "/admin/modpack/mods/mod-%C3%A9/update-channel"},
    };
    // Signed in so that each call gets past the session check and reaches the API.
    sign_in_as("Kessian");
    // The draft is saved before the loop so the end of the test can show that none of these odd
    // identifiers changed it.
    const json draft = api_.modpack_view();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::size_t before = api_.requests().size();
        ::testing::internal::CaptureStderr();
        // The API knows none of these mods, so every call fails; stderr is captured only to keep
        // the logged failure out of the output.
        const auto answer = call(c.command, c.args);
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(answer.resolved) << answer.value;
        const auto received = api_.requests();
        // Even though the call fails, exactly one request was sent, so its target can be
        // inspected.
        ASSERT_EQ(received.size(), before + 1);
        EXPECT_EQ(received.back().target, c.target);
    }
    // No request reached another route, such as a server list or a different mod's audience.
    EXPECT_EQ(api_.modpack_view(), draft);
}

TEST_F(HostCommands, PicturesAreCheckedBeforeTheSessionAndRefusalsSendNothing) {
    struct Case {
        const char* command;
        json args;
        std::string message;
        std::string cause;
    };
    // The same message covers a picture that is too large and an empty one; only the logged cause
    // tells them apart.
    const std::string too_heavy = "Image trop lourde (1 Mo au maximum) : réduisez-la.";
    // Twenty-four lower-case hexadecimal characters, the form identifiers are checked against.
    const std::string hex24 = "0123456789abcdef01234567";
    const auto bytes_of_size = [](std::size_t size) {
        // `size` identical bytes as a JSON byte array.
        return json(std::vector<std::uint8_t>(size, 0x2a));
    };
    // 1 MiB plus one byte (1048577) and zero bytes are refused for both pictures. Identifiers are
    // refused for upper-case hexadecimal, an extension other than `.png` or `.jpg` (upper-case
    // included), 23 or 25 characters, or any path text.
    const std::vector<Case> cases = {
        {"admin_upload_login_image",
         {{"bytes", bytes_of_size(1024U * 1024U + 1U)}},
         too_heavy,
         "1048577 octets"},
        {"admin_upload_login_image", {{"bytes", json::array()}}, too_heavy, "0 octets"},
        {"admin_upload_welcome_image",
         {{"bytes", bytes_of_size(1024U * 1024U + 1U)}},
         too_heavy,
         "1048577 octets"},
        {"admin_upload_welcome_image", {{"bytes", json::array()}}, too_heavy, "0 octets"},
        {"admin_delete_login_image",
         {{"id", "0123456789ABCDEF01234567.png"}},
         "Image inconnue.",
         "identifiant refusé : 0123456789ABCDEF01234567.png"},
        {"admin_delete_login_image",
         {{"id", hex24 + ".jpeg"}},
         "Image inconnue.",
         "identifiant refusé : " + hex24 + ".jpeg"},
        {"admin_delete_login_image",
         {{"id", hex24 + ".PNG"}},
         "Image inconnue.",
         "identifiant refusé : " + hex24 + ".PNG"},
        {"admin_delete_login_image",
         {{"id", hex24.substr(1) + ".png"}},
         "Image inconnue.",
         "identifiant refusé : " + hex24.substr(1) + ".png"},
        {"admin_delete_login_image",
         {{"id", hex24 + "8.png"}},
         "Image inconnue.",
         "identifiant refusé : " + hex24 + "8.png"},
        {"admin_delete_login_image",
         {{"id", "../../../../welcome-image.png"}},
         "Image inconnue.",
         "identifiant refusé : ../../../../welcome-image.png"},
    };
    // Nobody is signed in: the check comes first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        // The log is cleared for each case so `expect_logged` sees only that call's cause.
        reset_launcher_log_for_tests();
        // `call_capturing` returns the answer together with what was logged during the call.
        const auto [answer, errors] = call_capturing(c.command, c.args);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, operation_failure(c.message));
        expect_logged(errors, c.cause);
    }
    // No request went out, because every refusal happened before the missing session could be
    // noticed.
    EXPECT_TRUE(api_.requests().empty());

    // The largest picture goes; a lower-case identifier with either ending is taken.
    sign_in_as("Kessian");
    // Exactly 1 MiB (1048576 bytes) is the largest size accepted.
    const auto largest =
        call("admin_upload_login_image", {{"bytes", bytes_of_size(1024U * 1024U)}});
    ASSERT_TRUE(largest.resolved) << largest.value;
    // The body is the raw bytes, not their JSON array form, so its length equals the picture size.
    EXPECT_EQ(api_.requests().back().body.size(), 1024U * 1024U);
    // Both accepted endings pass the local check and reach the API, which answers that it knows no
    // such picture.
    for (const std::string& id : {hex24 + ".png", hex24 + ".jpg"}) {
        const auto removed = call("admin_delete_login_image", {{"id", id}});
        // The failure text here comes from the API, not from the local identifier check.
        EXPECT_EQ(removed.value, operation_failure("Image introuvable.")) << id;
        EXPECT_EQ(api_.requests().back().target, "/login-images/" + id);
    }
}

// The sample login pictures carry identifiers of the community API's form, so the page can
// remove each of them.
TEST_F(HostCommands, SampleLoginPicturesCanBeRemoved) {
    sign_in_as("Kessian");
    // Lists the login pictures the API serves, each with an `id` and a `url`.
    const auto listed = call("get_login_images");
    ASSERT_TRUE(listed.resolved) << listed.value;
    // An empty list would let the loop pass without checking anything.
    ASSERT_FALSE(listed.value.empty());
    for (const json& picture : listed.value) {
        const std::string id = picture["id"];
        // Each listed identifier has to pass the local identifier check, or the API would never
        // see the request.
        const auto removed = call("admin_delete_login_image", {{"id", id}});
        EXPECT_TRUE(removed.resolved) << id << ": " << removed.value;
        // The URL ends with the identifier, so the page can tell which picture each URL shows.
        EXPECT_TRUE(picture["url"].get<std::string>().ends_with("/content/images/" + id)) << id;
    }
    // Every picture was really removed, not just answered for.
    EXPECT_EQ(call("get_login_images").value, json::array());
}

TEST_F(HostCommands, ArgumentsThePageCannotSendAreRefusedBeforeAnyRequest) {
    sign_in_as("Kessian");
    // Each row holds arguments whose type the command cannot take and the exact message from
    // argument decoding: a byte above 255, a string where a boolean belongs, and a missing
    // required key.
    expect_refused_without_request({
        {"admin_upload_login_image",
         {{"bytes", {1, 256}}},
         "invalid args `bytes` for command `admin_upload_login_image`: invalid value: integer "
         "`256`, expected u8"},
        {"admin_get_minecraft_versions",
         {{"snapshots", "1"}},
         "invalid args `snapshots` for command `admin_get_minecraft_versions`: invalid type: "
         "string \"1\", expected a boolean"},
        {"admin_remove_mod", json::object(),
         "invalid args `id` for command `admin_remove_mod`: command admin_remove_mod missing "
         "required key id"},
    });
}

TEST_F(HostCommands, WithoutASessionNothingIsSent) {
    // Commands that take no arguments; each is refused for lack of a session.
    for (const char* command :
         {"admin_get_modpack", "admin_get_history", "admin_check_updates", "admin_apply_updates",
          "admin_get_servers", "admin_get_resourcepack", "admin_get_launcher_history",
          "admin_devices_signing_key", "admin_delete_welcome_image"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(call(command).value, invalid_session_failure);
    }
    // A command with a path identifier is refused the same way, before its path is built.
    EXPECT_EQ(call("admin_remove_mod", {{"id", "sodium"}}).value, invalid_session_failure);
    // Three bytes pass the picture size check, so it is the session check that refuses this
    // upload.
    EXPECT_EQ(call("admin_upload_welcome_image", {{"bytes", {1, 2, 3}}}).value,
              invalid_session_failure);
    // No request was sent by any of the calls.
    EXPECT_TRUE(api_.requests().empty());
}

// The community API's refusals reach the page with its own text; a 403 is not logged.
TEST_F(HostCommands, RefusalsOfTheCommunityApiReachThePage) {
    // A path and the reply the API is to give there instead of its usual answer.
    struct Canned {
        std::string path;
        standins::CannedReply reply;
    };
    struct Case {
        const char* member;
        const char* command;
        json args;
        // Empty when the API's own answer is the one under test.
        std::optional<Canned> canned;
        std::string message;
        std::string cause; // empty: nothing logged
    };
    // A member who is not a host gets the API's 403 text with nothing logged. A 404 and a 400 keep
    // the API's `error` text and are logged with the encoded path, status and body. A 502 with an
    // HTML body has no such text, so the page gets a message built from the status while the log
    // keeps the body.
    const std::vector<Case> cases = {
        {"Orvane", "admin_get_modpack", json::object(), {}, "Réservé aux hosts.", ""},
        {"Kessian",
         "admin_remove_mod",
         {{"id", "fantôme"}},
         {},
         "Mod introuvable.",
         R"(/admin/modpack/mods/fant%C3%B4me : 404 Not Found {"error":"Mod introuvable."})"},
        {"Kessian",
         "admin_set_mod_audience",
         {{"id", "sodium"}, {"audience", "tous"}},
         {},
         "Valeur refusée : \"tous\".",
         R"(/admin/modpack/mods/sodium/audience : 400 Bad Request {"error":"Valeur refusée : \"tous\"."})"},
        {"Kessian", "admin_get_servers", json::object(),
         Canned{"/admin/servers",
                {.status = 502, .body = "<h1>Bad gateway</h1>", .content_type = "text/html"}},
         "Le serveur a répondu 502 Bad Gateway.",
         "/admin/servers : 502 Bad Gateway <h1>Bad gateway</h1>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        reset_launcher_log_for_tests();
        // Each case signs in again, since the cases use different members.
        sign_in_as(c.member);
        if (c.canned) {
            // The canned reply is installed after signing in, so only the call under test receives
            // it.
            api_.set_reply(c.canned->path, c.canned->reply);
        }
        const auto [answer, errors] = call_capturing(c.command, c.args);
        EXPECT_EQ(answer.value, operation_failure(c.message));
        if (c.cause.empty()) {
            expect_nothing_logged(errors);
        } else {
            expect_logged(errors, c.cause);
        }
    }
    // A session the API does not know is refused with its own text too.
    sign_in("jeton-inconnu");
    // Only the answer is checked; the log captured along with it is ignored.
    EXPECT_EQ(call_capturing("admin_get_modpack").first.value,
              operation_failure("Session inconnue."));
}

} // namespace
} // namespace qv::admin
