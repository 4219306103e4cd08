#include "core/crypto.hpp"
#include "core/files.hpp"
#include "standins/minisign_signer.hpp"
#include "support/temp_folder.hpp"
#include "updater/minisign.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace qv::updater {
namespace {

namespace fs = std::filesystem;
using standins::MinisignAlgorithm;
using standins::MinisignSigning;
using standins::MinisignTestKey;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;

const std::string package = "\x7f"
                            "ELF a new launcher\n" +
                            std::string(100'000, 'q');

// The Base64 of a minisign file made of these lines.
std::string file_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return encode_base64(text);
}

std::vector<std::string> file_lines(const std::string& base64) {
    std::vector<std::string> lines;
    std::string text = decode_base64(base64).value();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class MinisignTest : public testing::Test {
  protected:
    void SetUp() override { write_text(file_, package); }

    // The verdict on the file at `file`, read through a descriptor as the update reads its package.
    static qv::Expected<std::string, std::string>
    verify(const fs::path& file, std::string_view signature, std::string_view public_key) {
        const FileDescriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        return verify_minisign_file(opened.get(), signature, public_key);
    }

    TempFolder temp_;
    const fs::path file_ = temp_.path() / "Quorvel";
    const MinisignTestKey key_ = standins::random_minisign_key();
    const std::string public_key_ = standins::minisign_public_key_text(key_);
};

TEST_F(MinisignTest, AcceptsAPrehashedSignatureAndGivesItsTrustedComment) {
    for (const std::string& bytes : {package, std::string()}) {
        write_text(file_, bytes);
        const auto comment =
            verify(file_,
                   standins::minisign_signature_text(
                       key_, bytes, {.trusted_comment = "quorvel-portal 1.13.0 linux"}),
                   public_key_);
        ASSERT_TRUE(comment) << comment.error();
        EXPECT_EQ(*comment, "quorvel-portal 1.13.0 linux");
    }
}

TEST_F(MinisignTest, RefusesWhatIsNotAGoodSignatureOfThisFileByThisKey) {
    const std::string good = standins::minisign_signature_text(key_, package);
    const std::vector<std::string> good_lines = file_lines(good);
    MinisignTestKey same_seed_other_id = key_;
    same_seed_other_id.key_id = std::string(8, '\x01');
    std::string tampered = package;
    tampered[10] ^= 1;
    const std::string signature_bytes = decode_base64(good_lines[1]).value();

    struct Case {
        const char* name;
        std::string signature;
        std::string public_key;
    };
    const std::vector<Case> cases = {
        {"signature of other bytes, prehashed", standins::minisign_signature_text(key_, tampered),
         public_key_},
        // The global signature does not cover the algorithm: relabelled, a prehashed signature
        // would verify over the digest it signed.
        {"legacy signature of this file",
         standins::minisign_signature_text(key_, package, {.algorithm = MinisignAlgorithm::legacy}),
         public_key_},
        {"prehashed signature relabelled as legacy",
         standins::minisign_signature_text(key_, package, {.written_algorithm = "Ed"}),
         public_key_},
        {"another key id", standins::minisign_signature_text(same_seed_other_id, package),
         public_key_},
        {"another key with the same id", good,
         standins::minisign_public_key_text(
             {key_.key_id, "", standins::random_minisign_key().public_key})},
        {"edited trusted comment",
         standins::minisign_signature_text(key_, package,
                                           {.written_comment = "timestamp:1765800000\tfile:Autre"}),
         public_key_},
        {"unknown algorithm",
         file_text({good_lines[0], encode_base64("EX" + signature_bytes.substr(2)), good_lines[2],
                    good_lines[3]}),
         public_key_},
        {"no trusted comment line",
         file_text({good_lines[0], good_lines[1], "comment: x", good_lines[3]}), public_key_},
        {"missing global signature", file_text({good_lines[0], good_lines[1], good_lines[2]}),
         public_key_},
        {"short signature line",
         file_text({good_lines[0], encode_base64(signature_bytes.substr(0, 70)), good_lines[2],
                    good_lines[3]}),
         public_key_},
        {"signature text not Base64", "not base64!", public_key_},
        {"signature lines not Base64",
         file_text({good_lines[0], "@@@@", good_lines[2], good_lines[3]}), public_key_},
        {"no untrusted comment",
         file_text({"comment", good_lines[1], good_lines[2], good_lines[3]}), public_key_},
        {"public key not Base64", good, "%%%"},
        {"public key of another algorithm", good,
         file_text({"untrusted comment: k", encode_base64("ED" + key_.key_id + key_.public_key)})},
        {"public key too short", good,
         file_text({"untrusted comment: k", encode_base64("Ed" + key_.key_id)})},
        {"empty public key", good, ""},
    };
    for (const Case& c : cases) {
        const auto verdict = verify(file_, c.signature, c.public_key);
        ASSERT_FALSE(verdict) << c.name;
        EXPECT_FALSE(verdict.error().empty()) << c.name;
    }
}

TEST_F(MinisignTest, RefusesWhatIsNotAnOpenFile) {
    const std::string signature = standins::minisign_signature_text(key_, package);
    EXPECT_FALSE(verify(temp_.path() / "absent", signature, public_key_));
    const auto folder = verify(temp_.path(), signature, public_key_);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "le paquet n'est pas un fichier ordinaire");
}

// The update's other checks read the same descriptor: the file is read whole from its start.
TEST_F(MinisignTest, ReadsTheWholeFileWhateverTheDescriptorsOffset) {
    const FileDescriptor opened(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::lseek(opened.get(), 1000, SEEK_SET), 1000);
    for (int time = 0; time < 2; ++time) {
        const auto comment = verify_minisign_file(
            opened.get(),
            standins::minisign_signature_text(key_, package, {.trusted_comment = "t"}),
            public_key_);
        ASSERT_TRUE(comment) << comment.error();
        EXPECT_EQ(*comment, "t");
    }
}

// The signatures of the minisign program itself, when it is installed: its default (prehashed)
// ones only.
TEST_F(MinisignTest, AcceptsSignaturesOfTheMinisignProgram) {
    if (std::system("command -v minisign > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "minisign is not installed";
    }
    const fs::path pub = temp_.path() / "key.pub";
    const fs::path sec = temp_.path() / "key.sec";
    const std::string quoted = "'" + temp_.path().string() + "'";
    ASSERT_EQ(std::system(("minisign -G -W -p " + quoted + "/key.pub -s " + quoted +
                           "/key.sec > /dev/null 2>&1")
                              .c_str()),
              0);
    const std::string public_key = encode_base64(read_text(pub));
    for (const bool legacy : {false, true}) {
        ASSERT_EQ(
            std::system(("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted +
                         "/key.sec -m " + quoted + "/Quorvel -t 'Quorvel test' > /dev/null 2>&1")
                            .c_str()),
            0);
        const std::string signature = encode_base64(read_text(temp_.path() / "Quorvel.minisig"));
        const auto comment = verify(file_, signature, public_key);
        if (legacy) {
            EXPECT_FALSE(comment);
        } else {
            ASSERT_TRUE(comment) << comment.error();
            EXPECT_EQ(*comment, "Quorvel test");
        }
        EXPECT_FALSE(verify(file_, signature, standins::minisign_public_key_text(key_))) << legacy;
    }
}

} // namespace
} // namespace qv::updater
