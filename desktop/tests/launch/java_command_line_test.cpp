/*
 * Checks how build_java_command_line turns a LaunchPlan into the java command line, and checks the
 * helpers that feed it. sample_plan gives a version with every kind of argument entry. The Line
 * helpers rebuild the expected line in its fixed order: memory flags, the player's or the
 * version's JVM options, server, personal-mods and device properties, the logging argument, the
 * version's JVM arguments and main class, the game arguments, then the window size or quick play
 * and fullscreen. Each test changes one setting and compares the whole line, and table tests pin
 * splitting, substitution, flag dropping, features and server encoding.
 */
#include "launch/java_command_line.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::game {
namespace {

using testing_support::TempFolder;
using testing_support::write_text;
using Line = std::vector<std::string>;

constexpr std::string_view launcher_version = "1.12.3";
const std::string main_class = "net.fabricmc.loader.impl.launch.knot.KnotClient";

// An argument group that is allowed only when the named feature is true in the feature map.
ConditionalArgument when_feature(std::string feature, std::vector<std::string> values) {
    Rule rule{"allow", std::nullopt, std::map<std::string, bool>{{std::move(feature), true}}};
    return ConditionalArgument{{std::move(rule)}, std::move(values)};
}

// Allowed only on the osx OS. No expected line holds -XstartOnFirstThread, so this rule is not met
// where these tests run.
ConditionalArgument on_macos(std::vector<std::string> values) {
    Rule rule{"allow", OsRule{"osx", std::nullopt, std::nullopt}, std::nullopt};
    return ConditionalArgument{{std::move(rule)}, std::move(values)};
}

// A small game whose argument lists hold every kind of entry a version JSON gives.
LaunchPlan sample_plan(const std::filesystem::path& game_dir = "/games/qv") {
    LaunchPlan plan;
    GameFiles& files = plan.files;
    files.game_dir = game_dir;
    files.java_executable = game_dir / "runtime/bin/java";
    files.version_id = "fabric-loader-0.16.9-1.21.1";
    files.version_type = "release";
    files.main_class = main_class;
    files.classpath = {game_dir / "libraries/a.jar", game_dir / "libraries/b.jar",
                       game_dir / "versions/1.21.1/1.21.1.jar"};
    files.asset_index_id = "17";
    files.natives_dir = game_dir / "natives";
    files.jvm_arguments = {
        on_macos({"-XstartOnFirstThread"}),
        "-Djava.library.path=${natives_directory}",
        "-DlibraryDirectory=${library_directory}",
        "-Dminecraft.launcher.brand=${launcher_name}",
        "-Dminecraft.launcher.version=${launcher_version}",
        "-cp",
        "${classpath}",
    };
    // memory() already sets -Xmx and -Xms, so of these four defaults only -XX:+UseG1GC and -Xss1M
    // remain in the line, in that order, as version_defaults() lists.
    files.default_user_jvm_arguments = {"-Xmx2G", "-XX:+UseG1GC", "-Xss1M", "-Xms512M"};
    // ${clientid} and ${auth_xuid} are filled with empty text, so --clientId and --xuid are
    // dropped together with their values. The three feature groups depend on the settings.
    files.game_arguments = {
        "--username",
        "${auth_player_name}",
        "--version",
        "${version_name}",
        "--gameDir",
        "${game_directory}",
        "--assetsDir",
        "${assets_root}",
        "--assetIndex",
        "${assets_index_name}",
        "--uuid",
        "${auth_uuid}",
        "--accessToken",
        "${auth_access_token}",
        "--clientId",
        "${clientid}",
        "--xuid",
        "${auth_xuid}",
        "--userType",
        "${user_type}",
        "--versionType",
        "${version_type}",
        when_feature("has_custom_resolution",
                     {"--width", "${resolution_width}", "--height", "${resolution_height}"}),
        when_feature("has_quick_plays_support", {"--quickPlayPath", "${quickPlayPath}"}),
        when_feature("is_quick_play_multiplayer",
                     {"--quickPlayMultiplayer", "${quickPlayMultiplayer}"}),
    };
    files.logging = LoggingSetup{"-Dlog4j.configurationFile=${path}",
                                 game_dir / "assets/log_configs/client-1.21.2.xml"};
    plan.player = {"1234abcd-0000-1111-2222-333344445555", "Steve"};
    plan.access_token = "token-abc";
    return plan;
}

const std::vector<Server> two_servers = {{"a", "A b", "10.0.0.4"},
                                         {"b", "\xC3\x96", "10.0.0.5:25570"}};

// The properties that give the game two_servers.
Line two_servers_properties() {
    // Servers become id=address joined by commas. Names become id:percent-encoded name, so "A b"
    // gives A%20b.
    return {"-Dquorvel.servers=a=10.0.0.4,b=10.0.0.5:25570",
            "-Dquorvel.servers.names=a:A%20b,b:%C3%96"};
}

// -Xms stays 2048M in every expected line. -Xmx follows ram_max_mb, which is 4096 unless a test
// sets another value.
Line memory(const std::string& ram_max = "4096") {
    return {"-Xms2048M", "-Xmx" + ram_max + "M"};
}

Line version_defaults() {
    return {"-XX:+UseG1GC", "-Xss1M"};
}

// From the logging argument to the main class.
Line logging_and_jvm(const std::string& game_dir = "/games/qv") {
    return {
        "-Dlog4j.configurationFile=" + game_dir + "/assets/log_configs/client-1.21.2.xml",
        "-Djava.library.path=" + game_dir + "/natives",
        "-DlibraryDirectory=" + game_dir + "/libraries",
        "-Dminecraft.launcher.brand=QuorvelPortal",
        "-Dminecraft.launcher.version=1.12.3",
        "-cp",
        game_dir + "/libraries/a.jar:" + game_dir + "/libraries/b.jar:" + game_dir +
            "/versions/1.21.1/1.21.1.jar",
        main_class,
    };
}

// The game arguments that do not depend on the features; --clientId and --xuid are gone.
Line plain_game_arguments(const std::string& game_dir = "/games/qv") {
    return {"--username",    "Steve",
            "--version",     "fabric-loader-0.16.9-1.21.1",
            "--gameDir",     game_dir + "/instance",
            "--assetsDir",   game_dir + "/assets",
            "--assetIndex",  "17",
            "--uuid",        "1234abcd000011112222333344445555",
            "--accessToken", "token-abc",
            "--userType",    "msa",
            "--versionType", "release"};
}

Line window_size() {
    return {"--width", "1280", "--height", "720"};
}

Line concat(std::initializer_list<Line> runs) {
    Line line;
    for (const Line& run : runs) {
        line.insert(line.end(), run.begin(), run.end());
    }
    return line;
}

Line command_line(const LaunchPlan& plan, const std::vector<Server>& kept = {},
                  const std::optional<std::filesystem::path>& device_key_file = std::nullopt,
                  const std::optional<std::string>& certificate = std::nullopt) {
    return build_java_command_line(plan, kept, device_key_file, certificate, launcher_version);
}

TEST(JavaCommandLine, DefaultSettings) {
    const LaunchPlan plan = sample_plan();
    EXPECT_EQ(command_line(plan), concat({memory(), version_defaults(), logging_and_jvm(),
                                          plain_game_arguments(), window_size()}));
}

TEST(JavaCommandLine, PlayerJvmArgsReplaceTheVersionDefaultsUnfiltered) {
    LaunchPlan plan = sample_plan();
    // The player's text replaces every version default, not only the memory ones. Its quotes group
    // "two words" into one argument and are then removed.
    plan.settings.jvm_args = "-Xmx8G \"-Dname=two words\"";
    EXPECT_EQ(command_line(plan), concat({memory(),
                                          {"-Xmx8G", "-Dname=two words"},
                                          logging_and_jvm(),
                                          plain_game_arguments(),
                                          window_size()}));

    // Only spaces: no argument of the player's, and the version's defaults stay out too.
    plan.settings.jvm_args = "   ";
    // -Xmx now follows the 6144 MB setting, while -Xms stays 2048M.
    plan.settings.ram_max_mb = 6144;
    EXPECT_EQ(command_line(plan),
              concat({memory("6144"), logging_and_jvm(), plain_game_arguments(), window_size()}));

    // Placeholders in the player's arguments stay as typed.
    plan.settings.jvm_args = "-Dme=${auth_player_name}";
    EXPECT_EQ(command_line(plan)[2], "-Dme=${auth_player_name}");
}

TEST(JavaCommandLine, FullscreenWithQuickPlay) {
    LaunchPlan plan = sample_plan();
    plan.settings.fullscreen = true;
    plan.settings.auto_connect = true;
    // Fullscreen turns the custom resolution off, so there is no --width or --height. Auto-connect
    // with kept servers turns quick play on, aimed at the first server's address and a file under
    // the instance folder. --fullscreen comes last.
    EXPECT_EQ(command_line(plan, two_servers),
              concat({memory(),
                      version_defaults(),
                      two_servers_properties(),
                      logging_and_jvm(),
                      plain_game_arguments(),
                      {"--quickPlayPath", "/games/qv/instance/quickPlay/multiplayer.json",
                       "--quickPlayMultiplayer", "10.0.0.4", "--fullscreen"}}));
}

TEST(JavaCommandLine, ServersWithoutAutoConnectOnlyGiveTheProperties) {
    const LaunchPlan plan = sample_plan();
    // Without auto-connect the servers only add their two properties, and the window size stays.
    EXPECT_EQ(command_line(plan, two_servers),
              concat({memory(), version_defaults(), two_servers_properties(), logging_and_jvm(),
                      plain_game_arguments(), window_size()}));
}

TEST(JavaCommandLine, DevicePropertiesNeedBothKeyFileAndCertificate) {
    const LaunchPlan plan = sample_plan();
    const std::filesystem::path key = "/home/p/.local/share/quorvel/device.key";
    // With both given, the certificate property comes before the key file property, both right
    // after the version defaults. Either one alone adds nothing.
    EXPECT_EQ(command_line(plan, {}, key, "MIIB-cert"),
              concat({memory(),
                      version_defaults(),
                      {"-Dquorvel.device.cert=MIIB-cert",
                       "-Dquorvel.device.keyfile=/home/p/.local/share/quorvel/device.key"},
                      logging_and_jvm(),
                      plain_game_arguments(),
                      window_size()}));

    const Line without = concat(
        {memory(), version_defaults(), logging_and_jvm(), plain_game_arguments(), window_size()});
    EXPECT_EQ(command_line(plan, {}, std::nullopt, "MIIB-cert"), without);
    EXPECT_EQ(command_line(plan, {}, key, std::nullopt), without);
}

TEST(JavaCommandLine, LoggingArgumentFillsOnlyItsPath) {
    LaunchPlan plan = sample_plan();
    plan.files.logging->argument = "-Dlog=${path};${path};${version_name}";
    // Index 4 is the logging argument, after two memory flags and two defaults. ${path} is filled
    // at each place, and ${version_name} is left as written.
    EXPECT_EQ(command_line(plan)[4],
              "-Dlog=/games/qv/assets/log_configs/client-1.21.2.xml;"
              "/games/qv/assets/log_configs/client-1.21.2.xml;${version_name}");

    plan.files.logging.reset();
    const Line line = command_line(plan);
    // Without logging, the first version JVM argument moves to index 4, since -XstartOnFirstThread
    // is not in the line.
    EXPECT_EQ(line[4], "-Djava.library.path=/games/qv/natives");
}

// Members are built in declaration order, game first, so mods, game_text and mods_property can all
// use its path.
class PersonalModsLine : public ::testing::Test {
  protected:
    TempFolder game;
    std::filesystem::path mods = game.path() / "instance" / "mods-staff";
    std::string game_text = game.path().string();
    std::string mods_property = "-Dfabric.addMods=" + mods.string();

    LaunchPlan staff_plan() const {
        LaunchPlan plan = sample_plan(game.path());
        plan.settings.staff_rank = true;
        return plan;
    }

    Line expected(const Line& extra) const {
        return concat({memory(), version_defaults(), extra, logging_and_jvm(game_text),
                       plain_game_arguments(game_text), window_size()});
    }
};

TEST_F(PersonalModsLine, OneEnabledJarAddsTheFolder) {
    // The jar need not be a valid archive: one file ending in .jar is enough, and the .disabled
    // one is ignored.
    write_text(mods / "sodium.jar.disabled", "not a zip");
    write_text(mods / "mine.jar", "not a zip");
    LaunchPlan plan = staff_plan();
    // The mods property sits between the server properties and the device properties.
    EXPECT_EQ(command_line(plan, two_servers, "/k", "c"),
              expected({"-Dquorvel.servers=a=10.0.0.4,b=10.0.0.5:25570",
                        "-Dquorvel.servers.names=a:A%20b,b:%C3%96", mods_property,
                        "-Dquorvel.device.cert=c", "-Dquorvel.device.keyfile=/k"}));
    EXPECT_EQ(fabric_add_mods_arg(game.path(), true, true), mods_property);

    plan.settings.staff_rank = false;
    EXPECT_EQ(command_line(plan), expected({}));
    // fabric_add_mods_arg gives the property only when both of its flags are true.
    EXPECT_EQ(fabric_add_mods_arg(game.path(), false, true), std::nullopt);
    EXPECT_EQ(fabric_add_mods_arg(game.path(), true, false), std::nullopt);
}

TEST_F(PersonalModsLine, NoEnabledJarAddsNothing) {
    EXPECT_EQ(command_line(staff_plan()), expected({})) << "no folder";

    write_text(mods / "sodium.jar.disabled", "not a zip");
    write_text(mods / "notes.txt", "not a mod");
    EXPECT_EQ(command_line(staff_plan()), expected({})) << "only a disabled jar";
}

TEST(LaunchFeatures, FollowFullscreenAutoConnectAndServers) {
    struct Case {
        bool fullscreen;
        bool auto_connect;
        std::size_t kept;
        bool custom_resolution;
        bool quick_play;
    };
    // Custom resolution is simply the opposite of fullscreen. Quick play needs auto-connect and at
    // least one kept server, as the third and fourth rows differ only in that count.
    const Case cases[] = {
        {false, false, 0, true, false}, {true, false, 2, false, false},
        {false, true, 0, true, false},  {false, true, 1, true, true},
        {true, true, 2, false, true},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.fullscreen = c.fullscreen;
        settings.auto_connect = c.auto_connect;
        const FeatureMap expected = {{"has_custom_resolution", c.custom_resolution},
                                     {"has_quick_plays_support", c.quick_play},
                                     {"is_quick_play_multiplayer", c.quick_play}};
        EXPECT_EQ(build_launch_features(settings, c.kept), expected)
            << c.fullscreen << c.auto_connect << c.kept;
    }
}

TEST(LaunchPlaceholders, AllTwentyOne) {
    LaunchPlan plan = sample_plan("/games/q\xFFv");
    plan.settings.fullscreen = true; // the window size is given all the same
    plan.settings.window_width = 1920;
    plan.settings.window_height = 1080;
    // The invalid byte in the folder name comes out as the three bytes held in dir, in every path
    // placeholder.
    const std::string dir = "/games/q\xEF\xBF\xBDv";
    const PlaceholderMap expected = {
        {"auth_player_name", "Steve"},
        {"auth_uuid", "1234abcd000011112222333344445555"},
        {"auth_access_token", "token-abc"},
        {"auth_xuid", ""},
        {"clientid", ""},
        {"user_type", "msa"},
        {"version_name", "fabric-loader-0.16.9-1.21.1"},
        {"version_type", "release"},
        {"game_directory", dir + "/instance"},
        {"assets_root", dir + "/assets"},
        {"assets_index_name", "17"},
        {"natives_directory", dir + "/natives"},
        {"launcher_name", "QuorvelPortal"},
        {"launcher_version", "1.12.3"},
        {"classpath", dir + "/libraries/a.jar:" + dir + "/libraries/b.jar:" + dir +
                          "/versions/1.21.1/1.21.1.jar"},
        {"classpath_separator", ":"},
        {"library_directory", dir + "/libraries"},
        {"resolution_width", "1920"},
        {"resolution_height", "1080"},
        {"quickPlayMultiplayer", "10.0.0.4"},
        {"quickPlayPath", dir + "/instance/quickPlay/multiplayer.json"},
    };
    EXPECT_EQ(build_launch_placeholders(plan, two_servers, launcher_version), expected);
    // With no kept server, quickPlayMultiplayer is still present, as empty text.
    EXPECT_EQ(build_launch_placeholders(plan, {}, launcher_version).at("quickPlayMultiplayer"), "");
}

TEST(SplitJvmArgs, Table) {
    struct Case {
        std::string text;
        Line tokens;
    };
    // Tokens split on runs of white space. Quotes group text and are removed, an empty pair still
    // gives an empty token, and an unclosed quote runs to the end. Multi-byte white space
    // sequences split like ASCII ones, but not inside quotes. A backslash is an ordinary character
    // and never escapes a quote: in \"q the quote still opens a quoted run and is dropped.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"-Dx=\"a b\" -Xss2M", {"-Dx=a b", "-Xss2M"}},
        {"\"\"", {""}},
        {"\"\" x", {"", "x"}},
        {"a\"\"b", {"ab"}},
        {"  -Xmx8G   -XX:+UseG1GC  ", {"-Xmx8G", "-XX:+UseG1GC"}},
        {"\"unclosed  to the end", {"unclosed  to the end"}},
        {"\ta\nb\vc\fd\re", {"a", "b", "c", "d", "e"}},
        {"a\xC2\x85"
         "b\xC2\xA0"
         "c\xE2\x80\x83"
         "d\xE3\x80\x80"
         "e",
         {"a", "b", "c", "d", "e"}},
        {"\"a\xC2\xA0 b\"", {"a\xC2\xA0 b"}},
        {"a\xE2\x80\x8B"
         "b",
         {"a\xE2\x80\x8B"
          "b"}}, // zero width space is not white space
        {"C:\\dir\\x \\\"q", {"C:\\dir\\x", "\\q"}},
        // Invalid bytes are ordinary characters, and white space right after them still splits.
        {"\xE2\xE2\x80\x83x", {"\xE2", "x"}},
        {"a \xFF\xC2", {"a", "\xFF\xC2"}},
        {"a\xE2\x80", {"a\xE2\x80"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_jvm_args(c.text), c.tokens) << c.text;
    }
}

TEST(SubstitutePlaceholders, Table) {
    const PlaceholderMap map = {{"a", "A"}, {"x", "${a}"}, {"empty", ""}};
    struct Case {
        std::string text;
        std::string result;
    };
    // Substitution is a single pass in which the name runs to the first closing brace. Unknown or
    // empty names, and names in another case, give empty text. Replaced text is not read again, so
    // "${x}" gives "${a}", and an unclosed "${" is kept. In "${${a}}" the name is "${a", which is
    // unknown, so only the last "}" remains.
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"${a}", "A"},
        {"prefix-${nothing}-suffix", "prefix--suffix"},
        {"a${b", "a${b"},
        {"${a}${b", "A${b"},
        {"${}", ""},
        {"${x}", "${a}"},
        {"${a}${a}-${empty}.", "AA-."},
        {"${A}", ""},
        {"${a}}", "A}"},
        {"${${a}}", "}"},
        {"$a {a} $ {a}", "$a {a} $ {a}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(substitute_placeholders(c.text, map), c.result) << c.text;
    }
}

TEST(DropFlagsWithoutValue, Table) {
    struct Case {
        Line arguments;
        Line kept;
    };
    // A flag starting with two dashes that is followed by an empty argument is dropped together
    // with it, "--" included, while single-dash flags and a flag at the end stay. Only the next
    // argument is looked at: in "--a", "--b", "" only "--b" and "" go, and in "--a", "", "" only
    // the first two do.
    const Case cases[] = {
        {{"--demo", ""}, {}},
        {{"--demo", "x"}, {"--demo", "x"}},
        {{"a", "", "b"}, {"a", "", "b"}},
        {{"", "--demo"}, {"", "--demo"}},
        {{"--a", "--b", ""}, {"--a"}},
        {{"--a", "", ""}, {""}},
        {{"--a", "", "--b", ""}, {}},
        {{"--", ""}, {}},
        {{"-", ""}, {"-", ""}},
        {{"-x", ""}, {"-x", ""}},
        {{"x", "--end"}, {"x", "--end"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drop_flags_without_value(c.arguments), c.kept)
            << ::testing::PrintToString(c.arguments);
    }
}

TEST(ServerProperties, ValuesAndNameEncoding) {
    EXPECT_EQ(servers_property_value(two_servers), "a=10.0.0.4,b=10.0.0.5:25570");
    EXPECT_EQ(server_names_property_value(two_servers), "a:A%20b,b:%C3%96");
    EXPECT_EQ(servers_property_value({{"lobby", "", "10.0.0.4:25565"}}), "lobby=10.0.0.4:25565");
    EXPECT_EQ(server_names_property_value({{"lobby", "", "10.0.0.4"}}), "lobby:");

    EXPECT_EQ(encode_server_name(""), "");
    EXPECT_EQ(encode_server_name("Survie 1.21"), "Survie%201.21");
    EXPECT_EQ(encode_server_name("caf\xC3\xA9"), "caf%C3%A9");
    EXPECT_EQ(encode_server_name("Az09-_.~"), "Az09-_.~");
    // Letters, digits and -_.~ stay. Every other byte becomes % and two uppercase hex digits, %
    // itself included.
    EXPECT_EQ(encode_server_name("a,b:c=d/%+*!"), "a%2Cb%3Ac%3Dd%2F%25%2B%2A%21");
}

} // namespace
} // namespace qv::game
