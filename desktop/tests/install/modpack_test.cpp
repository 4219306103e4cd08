/*
 * Unit tests for the modpack module's pure steps. verify_modpack_envelope checks the signature
 * over the exact payload text and then reads the manifest. read_modpack parses the manifest,
 * validate_modpack accepts or refuses it, and find_modpack_fault names the first refused entry
 * under the same rule. Further tests cover the name and config-path checks and
 * join_game_relative_path. ModpackTest signs a pretty-printed sample manifest with a key pair
 * generated for each test. expect_refused checks, for each refusal, the user message, a
 * "[jeu]"-prefixed detail on standard error and an "Erreur : "-prefixed last launcher text. Most
 * tables change one field of the sample at a time.
 */
#include "core/crypto.hpp"
#include "core/launcher_log.hpp"
#include "install/modpack.hpp"
#include "support/log_texts.hpp"
#include "support/modpack_samples.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::game {
namespace {

using testing_support::launcher_texts;
using testing_support::sample_manifest;
using testing_support::signed_envelope;

// The shared ending of every message caused by a signature or key problem. Unreadable-manifest and
// validation messages do not carry it.
constexpr std::string_view suffix = " Installation refusée par sécurité.";

class ModpackTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }

    // The failure of `verify_modpack_envelope`, checked for its message and its logged detail.
    void expect_refused(std::string_view envelope, std::string_view key, const std::string& message,
                        const std::string& detail) {
        // Resetting inside the helper lets one test call it several times while texts.back() still
        // belongs to this call.
        reset_launcher_log_for_tests();
        ::testing::internal::CaptureStderr();
        const auto result = verify_modpack_envelope(envelope, key);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, CommandErrorKind::operation_failed);
        EXPECT_EQ(result.error().message, message);
        EXPECT_NE(err.find("[jeu] " + detail), std::string::npos) << err;
        const auto texts = launcher_texts();
        ASSERT_FALSE(texts.empty());
        // starts_with, because some details, such as JSON parse errors, continue with the parser's
        // own text.
        EXPECT_TRUE(texts.back().starts_with("Erreur : " + detail)) << texts.back();
    }

    Ed25519KeyPair pair_ = generate_ed25519_key_pair();
    // verify_modpack_envelope takes the public key as Base64 text.
    std::string key_ = encode_base64(pair_.public_key);
    // White space inside the payload is part of what is signed.
    std::string payload_ = sample_manifest().dump(1);
};

TEST_F(ModpackTest, AValidEnvelopeGivesTheManifest) {
    const auto modpack =
        verify_modpack_envelope(signed_envelope(payload_, pair_.private_key), "  " + key_ + "\n");
    ASSERT_TRUE(modpack.has_value()) << modpack.error().message;
    EXPECT_EQ(modpack->version, "2.1.0");
    EXPECT_EQ(modpack->revision, 7U);
    EXPECT_EQ(modpack->minecraft_version, "1.21.1");
    EXPECT_EQ(modpack->fabric_loader_version, "0.16.10+build_2");
    ASSERT_EQ(modpack->mods.size(), 1U);
    EXPECT_EQ(modpack->mods[0].file, "Sodium(Fabric)-0.6.jar");
    EXPECT_EQ(modpack->mods[0].size, 1024U);
    ASSERT_EQ(modpack->configs.size(), 1U);
    EXPECT_TRUE(modpack->configs[0].force);
    EXPECT_TRUE(launcher_texts().empty());
}

TEST_F(ModpackTest, AManifestWithoutConfigsOrVersionHasNone) {
    json manifest = sample_manifest();
    manifest.erase("configs");
    manifest["version"] = nullptr;
    // The sample's only mod loses its force field. With configs removed and version null, reading
    // must still succeed: configs becomes empty and version nullopt.
    manifest["mods"][0].erase("force");
    const auto modpack =
        verify_modpack_envelope(signed_envelope(manifest.dump(), pair_.private_key), key_);
    ASSERT_TRUE(modpack.has_value());
    EXPECT_TRUE(modpack->configs.empty());
    EXPECT_EQ(modpack->version, std::nullopt);
}

TEST_F(ModpackTest, EachEnvelopeFaultHasItsMessageAndDetail) {
    const std::string good = signed_envelope(payload_, pair_.private_key);
    const json good_json = json::parse(good);
    const std::string signature = good_json["signature"];
    const auto with = [&good_json](const char* key, const json& value) {
        json envelope = good_json;
        envelope[key] = value;
        return envelope.dump();
    };
    json unsigned_envelope = good_json;
    unsigned_envelope.erase("signature");
    std::string one_byte = payload_;
    // Changes one character of the game version inside the signed text, so the signature no longer
    // matches.
    one_byte[payload_.find("1.21.1")] = '2';
    std::string one_space = payload_;
    // A space after the opening brace keeps the JSON meaning but changes the bytes. Rejecting it
    // shows that the signature covers the exact text.
    one_space.insert(one_space.find('{') + 1, " ");
    // Thirty-two bytes, the right length for a key, but content that the "key off the curve" case
    // expects to be rejected as unreadable.
    std::string off_curve(32, '\0');
    off_curve[0] = 2;

    const std::string unsigned_msg =
        std::string("Le modpack reçu n'est pas signé.") + suffix.data();
    const std::string no_key_msg =
        std::string("Ce launcher ne sait pas vérifier le modpack.") + suffix.data();
    const std::string bad_key_msg =
        std::string("La clé de vérification du launcher est invalide.") + suffix.data();
    const std::string unreadable_msg =
        std::string("La signature du modpack est illisible.") + suffix.data();
    const std::string invalid_msg =
        std::string("La signature du modpack est invalide.") + suffix.data();

    struct Case {
        const char* what;
        std::string envelope;
        std::string key;
        std::string message;
        std::string detail;
    };
    // Dropping the last two characters, using 63 bytes or adding a trailing space all make the
    // signature unreadable rather than invalid. The "blank key, unsigned" case shows that a
    // missing key is reported before a missing signature.
    const std::vector<Case> cases = {
        {"one byte changed", with("payload", one_byte), key_, invalid_msg, "signature incorrecte"},
        {"one space added", with("payload", one_space), key_, invalid_msg, "signature incorrecte"},
        {"signed by another key", good, encode_base64(generate_ed25519_key_pair().public_key),
         invalid_msg, "signature incorrecte"},
        {"null signature", with("signature", nullptr), key_, unsigned_msg, "signature absente"},
        {"no signature", unsigned_envelope.dump(), key_, unsigned_msg, "signature absente"},
        {"unpadded", with("signature", signature.substr(0, signature.size() - 2)), key_,
         unreadable_msg, "signature mal formée"},
        {"63 bytes", with("signature", encode_base64(std::string(63, 'x'))), key_, unreadable_msg,
         "signature mal formée"},
        {"padded with white space", with("signature", signature + " "), key_, unreadable_msg,
         "signature mal formée"},
        {"empty key", good, "", no_key_msg, "clé publique absente du binaire"},
        {"blank key, unsigned", unsigned_envelope.dump(), " \n", no_key_msg,
         "clé publique absente du binaire"},
        {"key not Base64", good, "pas une clé", bad_key_msg, "clé publique illisible"},
        {"31-byte key", good, encode_base64(std::string(31, 'k')), bad_key_msg,
         "clé publique illisible"},
        {"key off the curve", good, encode_base64(off_curve), bad_key_msg,
         "clé publique illisible"},
        {"not JSON", "pas du JSON", key_, "Réponse du serveur inattendue.",
         "enveloppe du modpack : "},
        {"empty body", "", key_, "Réponse du serveur inattendue.", "enveloppe du modpack : "},
        {"payload not text", with("payload", 3), key_, "Réponse du serveur inattendue.",
         "enveloppe du modpack : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(c.envelope, c.key, c.message, c.detail);
    }
}

// A signature written in the URL-safe alphabet must be refused as unreadable, so only the standard
// Base64 alphabet is decoded.
TEST_F(ModpackTest, AUrlSafeSignatureIsUnreadableNotInvalid) {
    // Sign variants until the Base64 form holds a character that differs between the alphabets.
    for (int nonce = 0;; ++nonce) {
        // Each nonce appends one more space to the signed text, which changes the signature. The
        // loop stops at the first signature holding '+' or '/'.
        const std::string payload = payload_ + std::string(static_cast<std::size_t>(nonce), ' ');
        json envelope = json::parse(signed_envelope(payload, pair_.private_key));
        std::string signature = envelope["signature"];
        if (signature.find_first_of("+/") == std::string::npos) {
            continue;
        }
        for (char& c : signature) {
            // Maps '+' to '-' and '/' to '_', turning the signature into its URL-safe form.
            c = c == '+' ? '-' : c == '/' ? '_' : c;
        }
        envelope["signature"] = signature;
        expect_refused(envelope.dump(), key_,
                       std::string("La signature du modpack est illisible.") + suffix.data(),
                       "signature mal formée");
        return;
    }
}

// The signature checks out but the payload is no manifest: a missing field, an array instead of an
// object, or a negative size. These give the unreadable message without the security suffix, and
// the detail carries the parser's text after "manifeste : ".
TEST_F(ModpackTest, AWellSignedPayloadThatIsNoModpackIsUnreadable) {
    json manifest = sample_manifest();
    manifest.erase("mods");
    expect_refused(signed_envelope(manifest.dump(), pair_.private_key), key_,
                   "Le modpack reçu est illisible.", "manifeste : missing field `mods`");
    expect_refused(signed_envelope("[1]", pair_.private_key), key_,
                   "Le modpack reçu est illisible.", "manifeste : invalid type");
    manifest = sample_manifest();
    manifest["mods"][0]["size"] = -1;
    expect_refused(signed_envelope(manifest.dump(), pair_.private_key), key_,
                   "Le modpack reçu est illisible.", "manifeste : invalid value");
}

// Validation: one field changed from the sample at a time.
struct ValidationCase {
    const char* what;
    json::json_pointer field;
    json value;
    bool valid;
};

TEST_F(ModpackTest, ValidationTables) {
    // 116 letters plus ".jar" make 120 bytes, the longest accepted name; prefixing "b" gives 121,
    // which is refused.
    const std::string long_jar = std::string(116, 'a') + ".jar";
    // Bounds shown by these cases: versions up to 64 bytes, "." and ".." refused but "..."
    // accepted, and config content up to 262144 bytes (256 KiB) with one byte more refused.
    const std::vector<ValidationCase> cases = {
        {"game version", json::json_pointer("/minecraftVersion"), "1.21.1", true},
        {"trailing space", json::json_pointer("/minecraftVersion"), "1.21.1 ", false},
        {"dots and slash", json::json_pointer("/minecraftVersion"), "../1.21", false},
        {"parent folder", json::json_pointer("/minecraftVersion"), "..", false},
        {"this folder", json::json_pointer("/minecraftVersion"), ".", false},
        {"three dots", json::json_pointer("/minecraftVersion"), "...", true},
        {"parent folder as loader", json::json_pointer("/fabricLoaderVersion"), "..", false},
        {"empty game version", json::json_pointer("/minecraftVersion"), "", false},
        {"64-byte game version", json::json_pointer("/minecraftVersion"), std::string(64, '1'),
         true},
        {"65-byte game version", json::json_pointer("/minecraftVersion"), std::string(65, '1'),
         false},
        {"non-ASCII game version", json::json_pointer("/minecraftVersion"), "1.21é", false},
        {"version with underscore", json::json_pointer("/version"), "2_1", false},
        {"empty version", json::json_pointer("/version"), "", false},
        {"null version", json::json_pointer("/version"), nullptr, true},
        {"version with plus", json::json_pointer("/version"), "2.1+b-3", true},
        {"loader with underscore", json::json_pointer("/fabricLoaderVersion"), "0.16.10+build_2",
         true},
        {"loader with space", json::json_pointer("/fabricLoaderVersion"), "0.16 10", false},
        {"jar with parentheses", json::json_pointer("/mods/0/file"), "Sodium(Fabric)-0.6.jar",
         true},
        {"upper-case jar", json::json_pointer("/mods/0/file"), "MOD.JAR", true},
        {"bare .jar", json::json_pointer("/mods/0/file"), ".jar", true},
        {"zip", json::json_pointer("/mods/0/file"), "mod.zip", false},
        {"space", json::json_pointer("/mods/0/file"), "my mod.jar", false},
        {"slash", json::json_pointer("/mods/0/file"), "mods/a.jar", false},
        {"backslash", json::json_pointer("/mods/0/file"), "mods\\a.jar", false},
        {"120 bytes", json::json_pointer("/mods/0/file"), long_jar, true},
        {"121 bytes", json::json_pointer("/mods/0/file"), "b" + long_jar, false},
        {"accented jar", json::json_pointer("/mods/0/file"), "bêta-2.0.jar", false},
        {"dots before the extension", json::json_pointer("/mods/0/file"), "..jar", true},
        {"parent folder jar", json::json_pointer("/mods/0/file"), "../a.jar", false},
        {"accented config", json::json_pointer("/configs/0/path"), "xaero/réglages.toml", false},
        {"config with a space", json::json_pointer("/configs/0/path"), "xaero/mini map.toml",
         false},
        {"upper-case sha256", json::json_pointer("/mods/0/sha256"), std::string(64, 'F'), true},
        {"63 digits", json::json_pointer("/mods/0/sha256"), std::string(63, 'a'), false},
        {"a letter g", json::json_pointer("/mods/0/sha256"), std::string(63, 'a') + "g", false},
        {"nested config", json::json_pointer("/configs/0/path"), "xaero/minimap.toml", true},
        {"config in the folder", json::json_pointer("/configs/0/path"), "sodium-options.json",
         true},
        {"upper-case extension", json::json_pointer("/configs/0/path"), "options.JSON", true},
        {"leading slash", json::json_pointer("/configs/0/path"), "/options.json", false},
        {"doubled slash", json::json_pointer("/configs/0/path"), "a//options.json", false},
        {"dot part", json::json_pointer("/configs/0/path"), "./options.json", false},
        {"dot-dot part", json::json_pointer("/configs/0/path"), "../options.json", false},
        {"trailing slash", json::json_pointer("/configs/0/path"), "xaero/", false},
        {"no extension", json::json_pointer("/configs/0/path"), "options", false},
        {"other extension", json::json_pointer("/configs/0/path"), "run.sh", false},
        {"loader dependencies", json::json_pointer("/configs/0/path"),
         "Fabric_Loader_Dependencies.JSON", false},
        {"256 KiB content", json::json_pointer("/configs/0/content"), std::string(262'144, 'x'),
         true},
        {"one byte more", json::json_pointer("/configs/0/content"), std::string(262'145, 'x'),
         false},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.what);
        json manifest = sample_manifest();
        manifest[c.field] = c.value;
        const auto modpack = read_modpack(manifest.dump());
        // Every case must parse, so a refusal can only come from validation.
        ASSERT_TRUE(modpack.has_value()) << modpack.error();
        reset_launcher_log_for_tests();
        ::testing::internal::CaptureStderr();
        const auto result = validate_modpack(*modpack);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.has_value(), c.valid);
        // The host's check before publishing is the same rule.
        EXPECT_EQ(!find_modpack_fault(*modpack).has_value(), c.valid);
        if (!result) {
            // Any validation refusal gives one generic message and exactly one launcher line,
            // whatever field caused it.
            EXPECT_EQ(result.error().message, "Le modpack reçu du serveur est invalide.");
            EXPECT_EQ(launcher_texts(),
                      std::vector<std::string>{"Erreur : manifeste refusé à la validation"});
        }
    }
}

// A second mod with another id but the same file name in different case is refused, so names are
// compared without case. Renaming it to other.jar makes the manifest valid again.
TEST_F(ModpackTest, TwoModsNamingOneFileInAnyCaseAreRefused) {
    json manifest = sample_manifest();
    json second = manifest["mods"][0];
    second["id"] = "other";
    second["file"] = "sodium(fabric)-0.6.JAR";
    manifest["mods"].push_back(second);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(validate_modpack(read_modpack(manifest.dump()).value()).has_value());
    manifest["mods"][1]["file"] = "other.jar";
    EXPECT_TRUE(validate_modpack(read_modpack(manifest.dump()).value()).has_value());
    ::testing::internal::GetCapturedStderr();
}

// What the host is told before publishing: the first refused entry, named, in the order of the
// validation (versions, configuration files, then each mod).
TEST(ModpackFaults, NameTheFirstRefusedEntry) {
    struct Case {
        const char* what;
        std::vector<std::pair<json::json_pointer, json>> changes;
        std::string fault;
    };
    const std::string jar_rule = "(lettres sans accent, chiffres et « . _ + ( ) - » uniquement, "
                                 "sans espace, 120 caractères au plus, finissant par .jar).";
    const std::string config_rule =
        "a un chemin refusé (lettres sans accent, chiffres et « . _ - » uniquement, dossiers "
        "séparés par « / », extension json, json5, toml, properties, txt, cfg, conf, ini, yml ou "
        "yaml, 150 caractères au plus).";
    // Setting /mods/1 adds this mod after the sample's single one.
    const auto second_mod = [](const char* file) {
        return json{{"id", "iris"},
                    {"name", "Iris"},
                    {"version", "1.8"},
                    {"file", file},
                    {"sha256", std::string(64, 'b')},
                    {"size", 10}};
    };
    // The game-version message shows the value between « and », hence the doubled space for "1.21
    // ". In "configuration before mods", both a jar and a config path are bad, and only the config
    // path is reported.
    const std::vector<Case> cases = {
        {"accented jar",
         {{json::json_pointer("/mods/0/file"), "bêta-2.0.jar"}},
         "Le mod « bêta-2.0.jar » a un nom de fichier refusé " + jar_rule},
        {"jar with a space",
         {{json::json_pointer("/mods/0/file"), "my mod.jar"}},
         "Le mod « my mod.jar » a un nom de fichier refusé " + jar_rule},
        {"second of two jars",
         {{json::json_pointer("/mods/1"), second_mod("Iris 1.8.jar")}},
         "Le mod « Iris 1.8.jar » a un nom de fichier refusé " + jar_rule},
        {"one name in two cases",
         {{json::json_pointer("/mods/1"), second_mod("SODIUM(fabric)-0.6.JAR")}},
         "Deux mods portent le nom de fichier « SODIUM(fabric)-0.6.JAR » (majuscules et "
         "minuscules confondues)."},
        {"digest",
         {{json::json_pointer("/mods/0/sha256"), "abc"}},
         "Le mod « Sodium(Fabric)-0.6.jar » a une empreinte SHA-256 illisible."},
        {"accented config path",
         {{json::json_pointer("/configs/0/path"), "xaero/réglages.toml"}},
         "Le fichier de configuration « xaero/réglages.toml » " + config_rule},
        {"parent folder in a config path",
         {{json::json_pointer("/configs/0/path"), "../options.txt"}},
         "Le fichier de configuration « ../options.txt » " + config_rule},
        {"config too large",
         {{json::json_pointer("/configs/0/content"), std::string(262'145, 'x')}},
         "Le fichier de configuration « xaero/minimap.toml » dépasse 256 Ko."},
        {"configuration before mods",
         {{json::json_pointer("/mods/0/file"), "bêta.jar"},
          {json::json_pointer("/configs/0/path"), "é.json"}},
         "Le fichier de configuration « é.json » " + config_rule},
        {"game version",
         {{json::json_pointer("/minecraftVersion"), "1.21 "}},
         "La version de Minecraft « 1.21  » est refusée."},
        {"modpack version",
         {{json::json_pointer("/version"), "2_1"}},
         "La version du modpack « 2_1 » est refusée."},
        {"loader version",
         {{json::json_pointer("/fabricLoaderVersion"), ""}},
         "La version de Fabric «  » est refusée."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json manifest = sample_manifest();
        for (const auto& [field, value] : c.changes) {
            manifest[field] = value;
        }
        const auto modpack = read_modpack(manifest.dump());
        ASSERT_TRUE(modpack.has_value()) << modpack.error();
        EXPECT_EQ(find_modpack_fault(*modpack), c.fault);
    }
    // The unchanged sample has no fault.
    EXPECT_EQ(find_modpack_fault(read_modpack(sample_manifest().dump()).value()), std::nullopt);
}

// A name must be non-empty, unaccented and at most 64 bytes, using letters, digits and the given
// extra characters; "." and ".." are refused even when a dot is allowed. Config paths stop at 150
// bytes: 145 + ".json" passes and 146 + ".json" fails.
TEST(SafeNames, FollowTheGivenExtraCharacters) {
    EXPECT_TRUE(is_safe_name("a", ""));
    EXPECT_FALSE(is_safe_name("", ".-"));
    EXPECT_FALSE(is_safe_name("a.b", "-"));
    EXPECT_TRUE(is_safe_name("a.b", "."));
    EXPECT_FALSE(is_safe_name("é", ""));
    EXPECT_FALSE(is_safe_name(std::string(65, 'a'), ""));
    EXPECT_FALSE(is_safe_name(".", "."));
    EXPECT_FALSE(is_safe_name("..", "."));
    EXPECT_TRUE(is_safe_name("...", "."));
    EXPECT_TRUE(is_allowed_config_file(std::string(145, 'a') + ".json", 0));
    EXPECT_FALSE(is_allowed_config_file(std::string(146, 'a') + ".json", 0));
}

TEST_F(ModpackTest, JoinGameRelativePathHoldsTheSameRulesEverywhere) {
    const std::filesystem::path base = "/games/instance/config";
    // Parts that are "." are dropped, and backslashes count as separators.
    ASSERT_EQ(join_game_relative_path(base, "a/./b.txt"), base / "a" / "b.txt");
    ASSERT_EQ(join_game_relative_path(base, "a\\b.txt"), base / "a" / "b.txt");
    ASSERT_EQ(join_game_relative_path(base, "options.txt"), base / "options.txt");
    // "a\..\x" is refused even though it would stay inside base, so any ".." part is refused.
    // Absolute, drive-letter, drive-relative and UNC forms are refused too.
    for (const char* refused : {"", "..", "../x", "a/../../x", "a\\..\\x", "/etc/passwd", "\\x",
                                "C:\\x", "c:x", "\\\\server\\share\\x", "//server/share"}) {
        SCOPED_TRACE(refused);
        reset_launcher_log_for_tests();
        ::testing::internal::CaptureStderr();
        const auto joined = join_game_relative_path(base, refused);
        ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(joined.has_value());
        EXPECT_EQ(joined.error().message, "Un fichier du jeu a un chemin invalide.");
        // Each refusal logs the rejected text exactly as given.
        EXPECT_EQ(launcher_texts(),
                  std::vector<std::string>{"Erreur : chemin refusé : " + std::string(refused)});
    }
}

} // namespace
} // namespace qv::game
