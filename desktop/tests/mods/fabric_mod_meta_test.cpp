/*
 * Checks read_fabric_mod_meta, which reads the root fabric.mod.json of a jar into a FabricModMeta
 * and returns an empty FabricModMeta whenever the file, the archive, the entry or the JSON is
 * refused. Most tests write a one-entry jar through FabricModMetaTest::read_meta. read_patched
 * instead lets a lambda rewrite the archive bytes first, and entry_headers finds that entry's
 * local and central headers so its declared size, CRC or data can be altered while the rest stays
 * valid. Results are compared whole, so a stray or missing field fails a case.
 */
#include "mods/fabric_mod_meta.hpp"
#include "mods/modrinth_client.hpp"
#include "support/jar_builder.hpp"
#include "support/odd_entries.hpp"
#include "support/temp_folder.hpp"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using testing_support::JarEntry;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_jar;
using testing_support::write_text;

// One mebibyte, 1,048,576 bytes: the largest fabric.mod.json the tests expect to be read; one byte
// more must give an empty result.
constexpr std::size_t max_meta_bytes = 1024 * 1024;

// `{"id":"big"}` padded with spaces to `size` bytes.
std::string meta_of_size(std::size_t size) {
    // The unpadded text is 12 bytes, so size must be at least 12.
    std::string text = R"({"id":"big"})";
    // Spaces go after the opening brace, which keeps the JSON valid and the length exact; size 20
    // inserts 20 - 12 = 8 spaces.
    text.insert(1, size - text.size(), ' ');
    return text;
}

// Places of the fields of the jar's first (and only) entry, found from the end of the archive.
struct EntryHeaders {
    // Offset of the entry's local file header in the archive.
    std::size_t local = 0;
    // Offset of the entry's central directory header, which is also where the central directory
    // starts in a one-entry archive.
    std::size_t central = 0;
};

// Little-endian, as ZIP stores its numbers.
std::uint32_t read_number(const std::string& bytes, std::size_t at, std::size_t size) {
    // Byte i is shifted by 8*i, so bytes 0x34 0x12 read with size 2 give 0x1234; size must be at
    // most 4, and the cast through unsigned char keeps bytes above 0x7F from sign-extending.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// Overwrites four existing bytes, lowest first; the string must already hold at+4 bytes because
// nothing is appended.
void write_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Offset 16 of the end record holds the central directory's start, and offset 42 of a central
// header holds its local header's offset; with one entry, the first central header is that
// entry's.
EntryHeaders entry_headers(const std::string& archive) {
    const std::size_t end_record = archive.rfind("PK\x05\x06");
    EntryHeaders headers;
    headers.central = read_number(archive, end_record + 16, 4);
    headers.local = read_number(archive, headers.central + 42, 4);
    return headers;
}

// The CRC-32 and uncompressed size, as the entry's local and central headers declare them.
void declare_crc(std::string& archive, std::uint32_t crc) {
    const EntryHeaders headers = entry_headers(archive);
    write_u32(archive, headers.local + 14, crc);
    write_u32(archive, headers.central + 16, crc);
}

// The uncompressed size sits at offset 22 of the local header and 24 of the central one.
void declare_size(std::string& archive, std::uint32_t size) {
    const EntryHeaders headers = entry_headers(archive);
    write_u32(archive, headers.local + 22, size);
    write_u32(archive, headers.central + 24, size);
}

// Label for failure messages; every method other than ZIP_CM_STORE is called "deflated".
std::string compression_name(zip_int32_t compression) {
    return compression == ZIP_CM_STORE ? "stored" : "deflated";
}

// Each test gets its own TempFolder; the jar path ends in ".disabled", so reading it also shows
// the reader does not need a ".jar" extension.
class FabricModMetaTest : public ::testing::Test {
  protected:
    FabricModMeta read_meta(const std::string& text, zip_int32_t compression = ZIP_CM_DEFLATE) {
        write_jar(jar_, {{"fabric.mod.json", text, compression}});
        return read_fabric_mod_meta(jar_);
    }

    // Writes a one-entry jar, lets `patch` change its bytes, and reads it.
    template <class Patch>
    FabricModMeta read_patched(const std::string& text, zip_int32_t compression, Patch patch) {
        // The patch receives the whole archive as one string; write_text then replaces the file,
        // so the reader only ever sees the patched bytes.
        write_jar(jar_, {{"fabric.mod.json", text, compression}});
        std::string archive = read_text(jar_);
        patch(archive);
        write_text(jar_, archive);
        return read_fabric_mod_meta(jar_);
    }

    TempFolder temp_;
    // Initialised from temp_, so temp_ must stay declared above it.
    fs::path jar_ = temp_.path() / "mod.jar.disabled";
};

TEST_F(FabricModMetaTest, ReadsTheKeysItUses) {
    const std::string text = R"({
        "schemaVersion": 1,
        "id": "sodium",
        "name": "Sodium",
        "version": "0.6.0+mc1.21.1",
        "depends": {"minecraft": "~1.21", "java": ">=21", "fabricloader": ">=0.16",
                    "fabric-api": "*", "cloth-config": ">=15"},
        "provides": ["rubidium", {"id": "embeddium"}, {"id": 7}, 7],
        "entrypoints": {"client": ["a.B"]}
    })";
    // Of the five depends keys only cloth-config and fabric-api become required_ids, and
    // minecraft's predicate goes to .minecraft instead; provides keeps the plain string and the
    // string id, and skips {"id": 7} and 7.
    const FabricModMeta expected{.id = "sodium",
                                 .name = "Sodium",
                                 .version = "0.6.0+mc1.21.1",
                                 .required_ids = {"cloth-config", "fabric-api"},
                                 .provides = {"rubidium", "embeddium"},
                                 .minecraft = std::vector<std::string>{"~1.21"}};
    // Each case runs both stored and deflated, since the reader takes separate paths for the two.
    for (const zip_int32_t compression : {ZIP_CM_STORE, ZIP_CM_DEFLATE}) {
        EXPECT_EQ(read_meta(text, compression), expected) << compression_name(compression);
    }
}

TEST_F(FabricModMetaTest, TakesOnlyValuesOfTheExpectedTypes) {
    struct Case {
        const char* text;
        FabricModMeta expected;
    };
    // Text fields are trimmed of Unicode spaces but dropped when they hold "${", or when blank or
    // not a string. The last of duplicate keys wins, and depends keys match exactly, case and
    // spaces included. Only string items survive in arrays, while provides entries keep their
    // spaces and "${". A stray 0xE9 byte yields nothing, but the valid UTF-8 form is kept.
    // Non-object roots, trailing commas, two documents and empty text all give an empty result.
    const std::vector<Case> cases = {
        {R"({"id": "mod-${version}", "name": "  Sodium \n", "version": "\u2003 0.6\u00a0"})",
         {.name = "Sodium", .version = "0.6"}},
        {R"({"id": "$ {x}", "name": "a${"})", {.id = "$ {x}"}},
        {R"({"id": " \t ", "name": 42, "version": ["1.0"]})", {}},
        {R"({"id": null, "name": true, "version": {"v": "1"}})", {}},
        {R"({"id": "a", "id": "b"})", {.id = "b"}},
        {R"({"depends": {"minecraft": ["1.21", 21, ">=1.20"]}})",
         {.minecraft = std::vector<std::string>{"1.21", ">=1.20"}}},
        {R"({"depends": {"minecraft": []}})", {}},
        {R"({"depends": {"minecraft": [1, null]}})", {}},
        {R"({"depends": {"minecraft": 121}})", {}},
        {R"({"depends": {"minecraft": ""}})", {.minecraft = std::vector<std::string>{""}}},
        {R"({"depends": {"minecraft": " ${mc} ", "b": "*", "a": "*", "b": 1, "B": "*"}})",
         {.required_ids = {"B", "a", "b"}, .minecraft = std::vector<std::string>{" ${mc} "}}},
        {R"({"depends": {"Java": "*", "minecraft ": "*", "fabric-loader": "*"}})",
         {.required_ids = {"Java", "fabric-loader", "minecraft "}}},
        {R"({"depends": ["fabric-api"]})", {}},
        {R"({"provides": ["${x}", " y ", {"id": "z"}, {"id": 3}, {"name": "w"}, 4, null, ["v"]]})",
         {.provides = {"${x}", " y ", "z"}}},
        {R"({"provides": "rubidium"})", {}},
        {R"([{"id": "sodium"}])", {}},
        {R"("sodium")", {}},
        {R"({"id": "sodium"} {"id": "iris"})", {}},
        {R"({"id": "sodium",})", {}},
        {"{\"id\": \"caf\xE9\"}", {}},
        {"{\"name\": \"caf\xC3\xA9\"}", {.name = "caf\xC3\xA9"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_meta(c.text), c.expected) << c.text;
    }
}

TEST_F(FabricModMetaTest, RefusesNestingPastTheReadersLimit) {
    // Builds depth nested arrays under an ignored key, so only the nesting depth differs between
    // the two calls.
    const auto nested = [](std::size_t depth) {
        return R"({"id": "sodium", "custom": )" + std::string(depth, '[') +
               std::string(depth, ']') + "}";
    };
    EXPECT_EQ(read_meta(nested(100)).id, "sodium");
    // Too deep a document yields nothing at all, not even the id read before the nesting.
    EXPECT_EQ(read_meta(nested(100'000)), FabricModMeta{});
}

// Only an entry named exactly "fabric.mod.json" at the root counts; a directory entry with that
// name, a ".bak" copy, a subfolder or another letter case does not.
TEST_F(FabricModMetaTest, ReadsOnlyTheEntryAtTheRootUnderItsExactName) {
    const std::string meta = R"({"id": "sodium"})";
    struct Case {
        std::vector<JarEntry> entries;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases = {
        {{{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}, {"fabric.mod.json", meta}},
         "sodium"},
        {{{"mod/fabric.mod.json", meta}}, std::nullopt},
        {{{"FABRIC.MOD.JSON", meta}}, std::nullopt},
        {{{"fabric.mod.json/", ""}, {"fabric.mod.json.bak", meta}}, std::nullopt},
        {{{"net/Sodium.class", "\xCA\xFE\xBA\xBE"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        write_jar(jar_, c.entries);
        // The first entry's name labels the failing case.
        EXPECT_EQ(read_fabric_mod_meta(jar_).id, c.id) << c.entries.front().name;
    }
}

TEST_F(FabricModMetaTest, FilesThatAreNoReadableArchiveHaveNoMetadata) {
    write_text(temp_.path() / "notes.jar", R"({"id": "sodium"})");
    write_text(temp_.path() / "empty.jar", "");
    fs::create_directories(temp_.path() / "folder.jar");
    // A plain blocking open of a FIFO waits for a writer, so this case also requires the reader to
    // return instead of blocking on it.
    ASSERT_EQ(::mkfifo((temp_.path() / "pipe.jar").c_str(), 0600), 0);

    for (const char* name : {"notes.jar", "empty.jar", "folder.jar", "pipe.jar", "missing.jar"}) {
        EXPECT_EQ(read_fabric_mod_meta(temp_.path() / name), FabricModMeta{}) << name;
    }
}

// What stands in a personal mod's place is answered at once: its metadata is read only from a
// regular file or through a link (which the player may have set up), its digest never through a
// link.
TEST_F(FabricModMetaTest, AModThatIsNotAFileIsAnsweredAtOnce) {
    using testing_support::OddEntry;
    const fs::path good = temp_.path() / "sodium.jar";
    write_jar(good, {{"fabric.mod.json", R"({"id": "sodium"})"}});
    const fs::path mod = temp_.path() / "mods-staff" / "mod.jar";
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        std::error_code ignored;
        // Clears whatever the previous kind left; the error is ignored because on the first pass
        // nothing exists yet.
        fs::remove_all(mod, ignored);
        // make_odd_entry may fail, and the test accepts that only for a device node.
        if (!testing_support::make_odd_entry(mod, kind, good)) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        FabricModMeta meta;
        qv::Expected<std::string, std::string> digest;
        ASSERT_TRUE(
            testing_support::answers_at_once([&] { meta = read_fabric_mod_meta(mod); }, mod));
        ASSERT_TRUE(testing_support::answers_at_once([&] { digest = sha1_hex_of_file(mod); }, mod));
        // Only the link resolves to the valid jar, so only it gives an id; the digest must fail
        // for every kind, the link included.
        EXPECT_EQ(meta.id,
                  kind == OddEntry::link ? std::optional<std::string>("sodium") : std::nullopt);
        EXPECT_FALSE(digest);
    }
}

// Both sides of the one-mebibyte limit, for each compression method.
TEST_F(FabricModMetaTest, EntryOfOneMebibyteIsReadAndOneByteMoreIsNot) {
    for (const zip_int32_t compression : {ZIP_CM_STORE, ZIP_CM_DEFLATE}) {
        EXPECT_EQ(read_meta(meta_of_size(max_meta_bytes), compression).id, "big")
            << compression_name(compression);
        EXPECT_EQ(read_meta(meta_of_size(max_meta_bytes + 1), compression), FabricModMeta{})
            << compression_name(compression);
    }
}

TEST_F(FabricModMetaTest, SizeLimitHoldsWhateverSizeTheArchiveDeclares) {
    // Declared small: the data inflates past the limit, CRC intact.
    const auto declared_small = [](std::string& archive) { declare_size(archive, 100); };
    EXPECT_EQ(read_patched(meta_of_size(max_meta_bytes + 1), ZIP_CM_DEFLATE, declared_small),
              FabricModMeta{});
    // Eight mebibytes that compress to a few kilobytes of spaces; inflating it whole would go far
    // past the limit.
    EXPECT_EQ(read_patched(meta_of_size(8 * max_meta_bytes), ZIP_CM_DEFLATE, declared_small),
              FabricModMeta{});

    // Declared past the limit: not read, however small the data.
    const auto declared_large = [](std::string& archive) {
        // One byte over the limit, which is enough for refusal even though the real data is a few
        // bytes.
        declare_size(archive, max_meta_bytes + 1);
    };
    EXPECT_EQ(read_patched(R"({"id": "sodium"})", ZIP_CM_DEFLATE, declared_large), FabricModMeta{});
}

TEST_F(FabricModMetaTest, DamagedEntriesHaveNoMetadata) {
    const std::string meta = R"({"id": "sodium", "name": "Sodium", "version": "0.6.0"})";
    for (const zip_int32_t compression : {ZIP_CM_STORE, ZIP_CM_DEFLATE}) {
        const auto wrong_crc = [](std::string& archive) {
            const EntryHeaders headers = entry_headers(archive);
            // Flips the lowest bit of the stored CRC, so the value is wrong by exactly one bit in
            // both headers.
            declare_crc(archive, read_number(archive, headers.central + 16, 4) ^ 1U);
        };
        EXPECT_EQ(read_patched(meta, compression, wrong_crc), FabricModMeta{})
            << compression_name(compression);

        // A byte in the middle of the data changed, headers intact.
        const auto damaged_data = [](std::string& archive) {
            const EntryHeaders headers = entry_headers(archive);
            // Data begins after the 30-byte fixed local header plus the name length at offset 26
            // and the extra-field length at offset 28.
            const std::size_t data = headers.local + 30 +
                                     read_number(archive, headers.local + 26, 2) +
                                     read_number(archive, headers.local + 28, 2);
            // The midpoint between the data's start and the central directory, so the change lands
            // inside the entry's data and leaves both headers intact.
            char& middle = archive[data + (headers.central - data) / 2];
            middle = static_cast<char>(middle ^ 0x20);
        };
        EXPECT_EQ(read_patched(meta, compression, damaged_data), FabricModMeta{})
            << compression_name(compression);

        // An empty patch is the control case, showing that the failures above come from the damage
        // and not from the rewrite itself.
        EXPECT_EQ(read_patched(meta, compression, [](std::string&) {}).id, "sodium")
            << compression_name(compression);
    }
}

TEST_F(FabricModMetaTest, EncryptedEntriesAndOtherCompressionMethodsAreNotRead) {
    const std::string meta = R"({"id": "sodium"})";
    // BZIP2, traditional PKWARE encryption and AES-256 encryption each get their own case, and all
    // three must yield nothing.
    const std::vector<JarEntry> entries = {
        {"fabric.mod.json", meta, ZIP_CM_BZIP2},
        {"fabric.mod.json", meta, ZIP_CM_DEFLATE, ZIP_EM_TRAD_PKWARE},
        {"fabric.mod.json", meta, ZIP_CM_STORE, ZIP_EM_AES_256},
    };
    for (const JarEntry& entry : entries) {
        write_jar(jar_, {entry});
        EXPECT_EQ(read_fabric_mod_meta(jar_), FabricModMeta{})
            << "method " << entry.compression << ", encryption " << entry.encryption;
    }
}

} // namespace
} // namespace qv::game
