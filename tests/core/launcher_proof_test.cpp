// The proofs of the launcher requests: the HMAC primitive against RFC 4231,
// the signed texts line by line, and proofs worked out by hand for them.
#include "core/src/launcher/launcher_proof.h"

#include <gtest/gtest.h>

#include <string>

#include "base/uuid.h"
#include "veltar/build_settings.h"

namespace veltar {
namespace {

const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The proof rows spell these two values out instead of using the stamp, so a changed separator in
// a text builder fails LauncherSignedText and leaves the proofs passing.
const LauncherStamp stamp{"1766000000", "3f2b8c1d-4e5a-4b6c-8d7e-9f0a1b2c3d4e"};

struct ProofCase {
  // Becomes the end of the test's name, so googletest needs it unique and made of letters, digits
  // and underscores.
  const char* name;
  std::string key;
  std::string text;
  std::string proof;
};

class LauncherProofTest : public ::testing::TestWithParam<ProofCase> {};

TEST_P(LauncherProofTest, IsTheHmacInLowerCaseHex) {
  const auto& c = GetParam();
  EXPECT_EQ(launcher_proof(c.key, c.text), c.proof);
}

// In case 6 the key has 131 bytes, more than SHA-256's block of 64, so HMAC first replaces it by
// its 32-byte hash. The keys of 20 and 4 bytes are padded with zeros instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherProofTest,
    ::testing::Values(
        // RFC 4231, test cases 1, 2, 3 and 6 (a key longer than one block).
        ProofCase{"rfc4231_1", std::string(20, '\x0b'), "Hi There",
                  "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        ProofCase{"rfc4231_2", "Jefe", "what do ya want for nothing?",
                  "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        ProofCase{"rfc4231_3", std::string(20, '\xaa'), std::string(50, '\xdd'),
                  "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        ProofCase{"rfc4231_6", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
                  "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        // The pairing key's 64 characters are the key as they stand, not the 32 bytes they spell.
        ProofCase{"health", key, "VELTAR-LAUNCHER-HEALTH-V1\n1766000000\n3f2b8c1d-4e5a-4b6c-8d7e-9f0a1b2c3d4e",
                  "b7b8ac8fc048eb6ad6de0d4a03e2bc968b9640fb729047d07f4ed4025ccc496c"},
        ProofCase{"start", key, "VELTAR-LAUNCHER-REAPER-START-V1\n1766000000\n3f2b8c1d-4e5a-4b6c-8d7e-9f0a1b2c3d4e",
                  "fb0d22b8471d82e71bcc5e809c73923441e04bbbd9de6abbff752abeccc6cbe0"},
        ProofCase{"identity", key,
                  "VELTAR-LAUNCHER-IDENTITY-V1\n9a1c2e3f-4b5d-4c6e-8f70-8192a3b4c5d6\nStudio-Mac van "
                  "Eva\n1766000000\n3f2b8c1d-4e5a-4b6c-8d7e-9f0a1b2c3d4e",
                  "e241ad008a30528c8b3e580d9cb2d6bee28749055e60c66c0fd489ab89dc506a"},
        // Its first byte is below 16: the proof still has 64 digits, the first a zero.
        ProofCase{"leading_zero", key, "VELTAR-LAUNCHER-HEALTH-V1\n1766000026\n3f2b8c1d-4e5a-4b6c-8d7e-9f0a1b2c3d4e",
                  "06af365a5d037bd3a53105edda05473c2d1fa6f924c0c9f371280bdfcea0d76c"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LauncherSignedText, HasItsLabelTimeAndNonceOnLinesWithoutAFinalLineFeed) {
  const std::string tail = "\n1766000000\n3f2b8c1d-4e5a-4b6c-8d7e-9f0a1b2c3d4e";
  EXPECT_EQ(health_signed_text(stamp), std::string(build::launcher_health_label) + tail);
  EXPECT_EQ(start_signed_text(stamp), std::string(build::launcher_start_label) + tail);
  // An empty name keeps its line: the line feed after the id and the one that opens the tail stand
  // side by side. Without it the time would move up to where the name belongs.
  EXPECT_EQ(identity_signed_text("9a1c2e3f-4b5d-4c6e-8f70-8192a3b4c5d6", "", stamp),
            std::string(build::launcher_identity_label) + "\n9a1c2e3f-4b5d-4c6e-8f70-8192a3b4c5d6\n" + tail);
}

// The label opens the text under the HMAC, so different labels keep the proof of one request from
// matching another with the same stamp.
TEST(LauncherSignedText, TheLabelsAreOneLineEachAndDiffer) {
  for (std::string_view label :
       {build::launcher_health_label, build::launcher_start_label, build::launcher_identity_label}) {
    EXPECT_FALSE(label.empty());
    EXPECT_EQ(label.find('\n'), std::string_view::npos);
  }
  EXPECT_NE(build::launcher_health_label, build::launcher_start_label);
  EXPECT_NE(build::launcher_health_label, build::launcher_identity_label);
  EXPECT_NE(build::launcher_start_label, build::launcher_identity_label);
}

TEST(LauncherStampTest, TimeIsPlainDecimalSecondsAndTheNonceAFreshUuid) {
  const auto first = new_launcher_stamp(1766000000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->time, "1766000000");
  EXPECT_TRUE(is_canonical_uuid_v4(first->nonce));
  // The same second is asked for again, so the nonce is all that can tell the two stamps apart.
  EXPECT_NE(new_launcher_stamp(1766000000)->nonce, first->nonce);
  // Zero is still a time; a negative one gives no stamp at all.
  EXPECT_EQ(new_launcher_stamp(0)->time, "0");
  EXPECT_FALSE(new_launcher_stamp(-1));
}

TEST(LauncherProofCompare, ADifferenceAnywhereOrInLengthOrCaseIsADifference) {
  const std::string proof = launcher_proof(key, "x");
  EXPECT_TRUE(proofs_equal(proof, proof));
  // These 63 digits agree at each position they have, so the lengths must be compared too.
  EXPECT_FALSE(proofs_equal(proof, proof.substr(0, 63)));
  EXPECT_FALSE(proofs_equal(proof, proof + "0"));
  std::string last = proof;
  // Picks a digit that surely differs: a final 0 becomes 1, anything else becomes 0.
  last.back() = last.back() == '0' ? '1' : '0';
  EXPECT_FALSE(proofs_equal(proof, last));
  // Six letters are put in front because a proof that happened to start with digits would look the
  // same in upper case.
  std::string upper = "ABCDEF" + proof.substr(6);
  EXPECT_FALSE(proofs_equal("abcdef" + proof.substr(6), upper));
  EXPECT_FALSE(proofs_equal(proof, ""));
}

}  // namespace
}  // namespace veltar
