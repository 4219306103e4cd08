#include "core/files.hpp"
#include "shell/app_icons.hpp"
#include "shell/link_scheme.hpp"
#include "support/temp_folder.hpp"

#include <chrono>
#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv::shell {
namespace {

using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;

// GLib reads the XDG folders once per process: point them at a scratch folder before any test,
// so that no test reads or changes the real user's applications and default handlers, and give
// GIO an unreachable session bus so that launching never looks for a real one.
class IsolatedUserFolders : public ::testing::Environment {
  public:
    void SetUp() override {
        folder_ = std::make_unique<TempFolder>();
        g_setenv("XDG_DATA_HOME", (folder_->path() / "data").c_str(), TRUE);
        g_setenv("XDG_CONFIG_HOME", (folder_->path() / "config").c_str(), TRUE);
        // A system data folder of the test's own first, where a test puts an installed entry.
        const char* system = g_getenv("XDG_DATA_DIRS");
        const std::string system_folders =
            (folder_->path() / "system").string() + ":" +
            (system != nullptr && *system != '\0' ? system : "/usr/local/share:/usr/share");
        g_setenv("XDG_DATA_DIRS", system_folders.c_str(), TRUE);
        const std::string no_bus = "unix:path=" + (folder_->path() / "no-bus").string();
        g_setenv("DBUS_SESSION_BUS_ADDRESS", no_bus.c_str(), TRUE);
    }
    void TearDown() override { folder_.reset(); }

  private:
    std::unique_ptr<TempFolder> folder_;
};

[[maybe_unused]] ::testing::Environment* const isolated_user_folders =
    ::testing::AddGlobalTestEnvironment(new IsolatedUserFolders);

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

KeyFile load_key_file(const std::string& text) {
    KeyFile file(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_data(file.get(), text.c_str(), text.size(), G_KEY_FILE_NONE,
                                   &error)) {
        ADD_FAILURE() << error->message << "\n" << text;
        g_error_free(error);
    }
    return file;
}

std::string entry_string(GKeyFile* file, const char* key) {
    gchar* value = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
    std::string text = value != nullptr ? value : "<absent>";
    g_free(value);
    return text;
}

// The arguments of an Exec line once the launcher has read it: "%%" becomes "%", any other
// field code "%x" becomes "{x}", and the rest is unquoted like a shell word list.
std::vector<std::string> exec_arguments(const std::string& exec) {
    std::string expanded;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%' || i + 1 == exec.size()) {
            expanded += exec[i];
        } else if (exec[++i] == '%') {
            expanded += '%';
        } else {
            expanded += std::string{'{', exec[i], '}'};
        }
    }
    gint argc = 0;
    gchar** argv = nullptr;
    std::vector<std::string> arguments;
    if (!g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) {
        ADD_FAILURE() << "unparsable Exec line: " << exec;
        return arguments;
    }
    arguments.assign(argv, argv + argc);
    g_strfreev(argv);
    return arguments;
}

TEST(LinkScheme, ValidSchemes) {
    const struct {
        const char* scheme;
        bool valid;
    } cases[] = {
        {"quorvel", true},    {"Quorvel", true},   {"q", true},         {"web+quorvel", true},
        {"a-b.c9", true},     {"", false},         {"1abc", false},     {"+abc", false},
        {"quor vel", false},  {"quorvel:", false}, {"quor/vel", false}, {"quörvel", false},
        {"quorvel\n", false}, {"quor_vel", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_scheme(c.scheme), c.valid) << '"' << c.scheme << '"';
    }
}

TEST(LinkScheme, EntryDeclaresTheHandler) {
    auto entry = scheme_handler_entry("Quorvel Portal", "com.quorvel.portal",
                                      "/opt/Quorvel/Quorvel", "quorvel");
    ASSERT_TRUE(entry) << entry.error().text;
    const KeyFile file = load_key_file(*entry);
    EXPECT_EQ(entry_string(file.get(), "Type"), "Application");
    EXPECT_EQ(entry_string(file.get(), "Name"), "Quorvel Portal");
    EXPECT_EQ(entry_string(file.get(), "Icon"), "com.quorvel.portal");
    EXPECT_EQ(entry_string(file.get(), "MimeType"), "x-scheme-handler/quorvel;");
    EXPECT_EQ(entry_string(file.get(), "Terminal"), "false");
    EXPECT_EQ(entry_string(file.get(), "NoDisplay"), "true");
    EXPECT_EQ(exec_arguments(entry_string(file.get(), "Exec")),
              (std::vector<std::string>{"/opt/Quorvel/Quorvel", "{u}"}));
}

TEST(LinkScheme, EntryRefusesExecutablePathsItCannotQuote) {
    for (const char* path :
         {"/opt/a\nb/Quorvel", "/opt/a\rb/Quorvel", "/opt/a\tb/Quorvel", "/opt/\xff\xfe/Quorvel"}) {
        EXPECT_FALSE(scheme_handler_entry("Quorvel", "com.quorvel.portal", path, "quorvel"))
            << path;
    }
}

class LinkSchemeLaunchTest : public ::testing::Test {
  protected:
    // An executable at `program` that writes its first two arguments to `output_`.
    void write_recorder(const std::filesystem::path& program) {
        const std::string target = output_.string();
        write_text(program, "#!/bin/sh\nprintf '%s\\n%s\\n' \"$0\" \"$1\" > '" + target +
                                ".part' && mv '" + target + ".part' '" + target + "'\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }

    std::vector<std::string> recorded_arguments() const {
        for (int i = 0; i < 500 && !std::filesystem::exists(output_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::vector<std::string> lines;
        std::string text = read_text(output_);
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

    TempFolder folder_;
    const std::filesystem::path output_ = folder_.path() / "arguments.txt";
};

// The desktop entry as the system uses it: GIO reads it and starts the program with the link.
TEST_F(LinkSchemeLaunchTest, LaunchingTheEntryStartsTheExecutableWithTheLink) {
    const char* const folders[] = {
        "plain",
        "with space",
        R"(quo"te and `tick` and $HOME)",
        R"(back\slash \"x\" \$y \`z\` and 'apostrophe' ; & | < > * ? ~ # ends in\)",
        "accentué ö 文字",
    };
    const std::string link = "quorvel://rejoindre/serveur a?b=c&d=%20#e";
    for (const char* name : folders) {
        SCOPED_TRACE(name);
        const std::filesystem::path program = folder_.path() / name / "Quorvel";
        write_recorder(program);
        std::filesystem::remove(output_);

        auto entry = scheme_handler_entry("Quorvel", "com.quorvel.portal", program, "quorvel");
        ASSERT_TRUE(entry) << entry.error().text;
        const KeyFile file = load_key_file(*entry);
        GDesktopAppInfo* info = g_desktop_app_info_new_from_keyfile(file.get());
        ASSERT_NE(info, nullptr) << *entry;
        GList uris{const_cast<char*>(link.c_str()), nullptr, nullptr};
        GError* error = nullptr;
        const bool launched = g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error);
        g_object_unref(info);
        ASSERT_TRUE(launched) << error->message;
        EXPECT_EQ(recorded_arguments(), (std::vector<std::string>{program.string(), link}));
    }
}

// GIO refuses to load an entry whose program path holds "%" (its check of the program does not
// expand "%%"), so this quoting is checked on the Exec line as the field codes define it.
TEST(LinkScheme, PercentInTheExecutablePathIsEscaped) {
    const std::string program = R"(/opt/100% "sûr"/Quo%uvel)";
    auto entry = scheme_handler_entry("Quorvel", "com.quorvel.portal", program, "quorvel");
    ASSERT_TRUE(entry) << entry.error().text;
    const KeyFile file = load_key_file(*entry);
    EXPECT_EQ(exec_arguments(entry_string(file.get(), "Exec")),
              (std::vector<std::string>{program, "{u}"}));
}

class RegisterSchemeTest : public ::testing::Test {
  protected:
    static std::filesystem::path applications() {
        return std::filesystem::path(g_get_user_data_dir()) / "applications";
    }

    static std::vector<std::string> files_in(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // The handler recorded in the user's mimeapps.list, read as a file: asking GIO instead would
    // start its folder monitors, whose locking the thread sanitizer cannot see inside GLib.
    static std::string default_handler(const std::string& scheme) {
        const std::string text =
            read_text(std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list");
        const KeyFile file = load_key_file(text);
        const std::string type = "x-scheme-handler/" + scheme;
        gchar* value =
            g_key_file_get_string(file.get(), "Default Applications", type.c_str(), nullptr);
        std::string handler = value != nullptr ? value : "<none>";
        g_free(value);
        return handler;
    }
};

TEST_F(RegisterSchemeTest, WritesTheEntryAndBecomesTheDefaultHandler) {
    ASSERT_NE(std::string(g_get_user_data_dir()).find("qv-test-"), std::string::npos)
        << "the test must not touch the real user folders";
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    auto expected = scheme_handler_entry("Quorvel", "com.quorvel.test", self, "quorvel-test");
    ASSERT_TRUE(expected);

    // A second registration (every start registers again) leaves the same single entry.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto registered = register_scheme_handler("quorvel-test", "com.quorvel.test", "Quorvel");
        ASSERT_TRUE(registered) << registered.error().text;
        EXPECT_EQ(read_text(applications() / "com.quorvel.test.desktop"), *expected);
        EXPECT_EQ(files_in(applications()), std::vector<std::string>{"com.quorvel.test.desktop"});
        EXPECT_EQ(default_handler("quorvel-test"), "com.quorvel.test.desktop");
    }

    // The icon the entry names, in the icon theme of the same data folder, at every size.
    const KeyFile file = load_key_file(*expected);
    EXPECT_EQ(entry_string(file.get(), "Icon"), "com.quorvel.test");
    const std::filesystem::path theme =
        std::filesystem::path(g_get_user_data_dir()) / "icons" / "hicolor";
    for (const PackagedIcon& icon : packaged_icons()) {
        const std::string side = std::to_string(icon.size);
        const std::string png(reinterpret_cast<const char*>(icon.png.data()), icon.png.size());
        EXPECT_EQ(read_text(theme / (side + "x" + side) / "apps" / "com.quorvel.test.png"), png)
            << side;
    }
}

// A system-wide install brings an entry of the same id, which declares the handler; a per-user
// one would hide it from the menus. Only an installed entry that starts this very program stands
// in for the per-user one, and then the user's folders keep nothing of the program: neither an
// entry nor a choice of default application.
TEST_F(RegisterSchemeTest, AnInstalledEntryOfThisProgramIsTheHandler) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path system_applications =
        std::filesystem::path(g_get_system_data_dirs()[0]) / "applications";
    ASSERT_NE(system_applications.string().find("qv-test-"), std::string::npos);
    const std::filesystem::path mimeapps =
        std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list";
    const auto mimeapps_text = [&mimeapps] {
        return std::filesystem::exists(mimeapps) ? read_text(mimeapps) : "<absent>";
    };
    struct Case {
        std::string id;
        std::filesystem::path installed_program;
        bool installed; // the installed entry starts this program
    };
    for (const Case& c : {Case{"com.quorvel.installed", self, true},
                          Case{"com.quorvel.elsewhere", "/usr/bin/quorvel-portal", false}}) {
        SCOPED_TRACE(c.id);
        const std::string scheme = "qv-" + c.id.substr(c.id.rfind('.') + 1);
        write_text(system_applications / (c.id + ".desktop"),
                   "[Desktop Entry]\nType=Application\nName=Quorvel\nExec=\"" +
                       c.installed_program.string() + "\" %u\nMimeType=x-scheme-handler/" + scheme +
                       ";\n");
        // What an earlier copy of the program registered for the user.
        write_text(applications() / (c.id + ".desktop"), "[Desktop Entry]\nNoDisplay=true\n");
        const std::string mimeapps_before = mimeapps_text();

        auto registered = register_scheme_handler(scheme, c.id, "Quorvel");
        ASSERT_TRUE(registered) << registered.error().text;
        const std::filesystem::path user_entry = applications() / (c.id + ".desktop");
        if (c.installed) {
            EXPECT_FALSE(std::filesystem::exists(user_entry));
            EXPECT_EQ(mimeapps_text(), mimeapps_before);
        } else {
            EXPECT_EQ(read_text(user_entry), *scheme_handler_entry("Quorvel", c.id, self, scheme));
            EXPECT_EQ(default_handler(scheme), c.id + ".desktop");
        }
    }
}

TEST_F(RegisterSchemeTest, InvalidSchemeWritesNothing) {
    for (const char* scheme : {"", "1abc", "quor vel", "x;y"}) {
        auto registered = register_scheme_handler(scheme, "com.quorvel.invalid", "Quorvel");
        EXPECT_FALSE(registered) << scheme;
    }
    EXPECT_FALSE(std::filesystem::exists(applications() / "com.quorvel.invalid.desktop"));
}

} // namespace
} // namespace qv::shell
