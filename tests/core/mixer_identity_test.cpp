/*
 * Checks how a console's model, name and firmware are judged and put into words, and how its
 * answer to /xinfo becomes an identity. The first tests call the pure functions with tables of
 * spellings and versions. The last two start a FakeMixer, give read_mixer_identity a bare link to
 * it and compare the identity text and info, or the exact Dutch error. The model is judged before
 * the firmware, so a console that fails on both gets the error about its model.
 */
#include "core/src/usb_osc/mixer_identity.h"

#include <gtest/gtest.h>

#include "core/src/usb_osc/mixer_info.h"
#include "core/src/usb_osc/mixer_models.h"
#include "tests/peers/fake_mixer.h"

namespace veltar {
namespace {

using testing::bare_link_to;
using testing::FakeMixer;
using testing::FakeMixerOptions;

struct ModelCase {
  const char* model;
  bool supported;
  // For an unsupported model this is the reported text itself, unchanged down to a trailing space.
  const char* display;
};

TEST(MixerModels, KnowsTheFamilyInEveryReportedSpelling) {
  // Case and spaces do not count, so "x32 compact" and "X32 COMPACT" are one model, and the short
  // code X32C is the same one again. A hyphen or a tab does count: "X32-RACK" and "X32\tC" are
  // unknown.
  const ModelCase cases[] = {
      {"X32", true, "X32"},
      {"x32 compact", true, "X32 Compact"},
      {"X32 COMPACT", true, "X32 Compact"},
      {"X32C", true, "X32 Compact"},
      {"X32P", true, "X32 Producer"},
      {"x32producer", true, "X32 Producer"},
      {"X32RACK", true, "X32 Rack"},
      {"X32 Rack", true, "X32 Rack"},
      {"X32CORE", true, "X32 Core"},
      {"M32", true, "M32"},
      {"m32r", true, "M32R"},
      {"M32C", true, "M32C"},
      {"X32-RACK", false, "X32-RACK"},
      {"X99", false, "X99"},
      {"x99 ", false, "x99 "},
      {"X32\tC", false, "X32\tC"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_supported_model(c.model), c.supported) << c.model;
    EXPECT_EQ(model_display_name(c.model), c.display) << c.model;
  }
  // Spaces go, also the leading one, and plain letters are raised, but the accented letter keeps
  // its bytes.
  EXPECT_EQ(normalize_model_code(" x32 compact\u00E9"), "X32COMPACT\u00E9");
}

TEST(MixerModels, RecognisesTheNameAConsoleGivesItself) {
  // A supported model in a known spelling, then three groups of two hex digits in either case,
  // with hyphens between them.
  for (const char* name : {"X32-0A-1B-2C", "X32C-0a-1b-2c", "M32R-00-FF-9e", "x32 rack-01-02-03"}) {
    EXPECT_TRUE(is_default_mixer_name(name)) << name;
  }
  // Each name but the plain ones breaks one rule: too few or too many groups, an unknown model, a
  // G among the hex digits, or a group of one or three digits.
  for (const char* name : {"FOH", "X32-0A-1B", "X32-0A-1B-2C-3D", "X99-0A-1B-2C", "X32-0G-1B-2C", "X32-0A-1B-2",
                           "X32-0A-1B-2CC", "", "---"}) {
    EXPECT_FALSE(is_default_mixer_name(name)) << name;
  }
}

TEST(MixerInfo, LabelsWithWhatSaysMoreThanTheModel) {
  // The label joins display name, mixer name, host and firmware. The JSON text has its keys in
  // alphabetical order, which the expected string relies on.
  const Json info = build_mixer_info("X32C", "FOH", "192.168.1.20", "4.06");
  EXPECT_EQ(write_json(info),
            R"({"firmware":"4.06","host":"192.168.1.20","label":"X32 Compact · FOH · 192.168.1.20 · firmware 4.06",)"
            R"("model":"X32C","model_name":"X32 Compact","name":"FOH"})");
  // A name the console gave itself adds nothing to the model and is left out of the label. The
  // same goes for a name that is just the model again, whatever its case or spaces.
  EXPECT_EQ(build_mixer_info("X32C", "X32C-0A-1B-2C", "192.168.1.20", "4.06")["label"],
            "X32 Compact · 192.168.1.20 · firmware 4.06");
  EXPECT_EQ(build_mixer_info("X32C", "x32c", "192.168.1.20", "4.06")["label"],
            "X32 Compact · 192.168.1.20 · firmware 4.06");
  EXPECT_EQ(build_mixer_info("X32C", "x32 c", "192.168.1.20", "4.06")["label"],
            "X32 Compact · 192.168.1.20 · firmware 4.06");
  // Empty parts take their separator with them, and an empty firmware also takes the word before
  // it.
  EXPECT_EQ(build_mixer_info("X99", "", "", "")["label"], "X99");
  EXPECT_EQ(build_mixer_info("M32", "Thuis", "10.0.0.2", "")["label"], "M32 · Thuis · 10.0.0.2");
}

TEST(MixerInfo, FindsAListedHost) {
  const std::vector<Json> mixers{build_mixer_info("X32", "A", "127.0.0.2", "4.06"), Json::object(), Json(5)};
  EXPECT_TRUE(has_host(mixers, "127.0.0.2"));
  EXPECT_FALSE(has_host(mixers, "127.0.0.3"));
  EXPECT_FALSE(has_host({}, ""));
}

TEST(MixerFirmware, NeedsAtLeastOnePointFourteen) {
  const std::string missing = "Firmware ontbreekt";
  const std::string too_old = "X32-firmware 1.14 of hoger vereist";
  // Major and minor are compared as whole numbers, not as a decimal fraction: 1.9 is too old
  // because 9 is below 14, while 1.014 passes because 014 is 14. Both must fit in 32 unsigned
  // bits, so 4294967295 passes and 4294967296 counts as missing. A further ".1" is ignored, but
  // "-beta" is not.
  const std::pair<const char*, std::string> cases[] = {
      {"1.14", ""},         {"1.014", ""},
      {"2.0", ""},          {"4.06", ""},
      {"4.06.1", ""},       {"2.13", ""},
      {"+4.+06", ""},       {"4.06-beta", missing},
      {"1.13", too_old},    {"0.99", too_old},
      {"1.9", too_old},     {"0.20", too_old},
      {"4", missing},       {"4.", missing},
      {"V4.06", missing},   {"", missing},
      {"-1.20", missing},   {" 4.06", missing},
      {"4.x", missing},     {"4294967296.0", missing},
      {"4294967295.0", ""}, {"1.4294967296", missing},
  };
  for (const auto& [firmware, error] : cases) {
    const auto checked = check_mixer_firmware(firmware);
    if (error.empty()) {
      EXPECT_TRUE(checked.ok()) << firmware << ": " << checked.error();
    } else {
      // ASSERT, because the error may be read only from a failed result.
      ASSERT_FALSE(checked.ok()) << firmware;
      EXPECT_EQ(checked.error(), error) << firmware;
    }
  }
}

TEST(ReadMixerIdentity, GivesTheIdentityTextAndInfo) {
  FakeMixerOptions options;
  options.address = 0x7F000002;
  options.state.identity = {"FOH", "X32C", "4.06"};
  FakeMixer mixer(options);
  const auto identity = read_mixer_identity(bare_link_to(mixer));
  ASSERT_TRUE(identity.ok()) << identity.error();
  // The text carries the port, read back from the fake, while the info holds the host without it.
  EXPECT_EQ(identity->text, "127.0.0.2:" + std::to_string(mixer.endpoint().port) + "|FOH|X32C|4.06");
  EXPECT_EQ(identity->info, build_mixer_info("X32C", "FOH", "127.0.0.2", "4.06"));
}

TEST(ReadMixerIdentity, RefusesWhatIsNotASupportedConsole) {
  struct Case {
    const char* name;
    std::function<void(FakeMixer&)> setup;
    std::string error;
  };
  const auto answer_xinfo_with = [](std::vector<OscValue> arguments) {
    // The arguments are captured by copy, since the handler runs long after this call has
    // returned.
    return [arguments](FakeMixer& mixer) {
      mixer.add_handler([arguments](const OscMessage& message, auto&, std::vector<OscMessage>& replies) {
        if (message.address != "/xinfo") return false;
        replies.push_back({"/xinfo", arguments});
        return true;
      });
    };
  };
  const auto text = [](const char* t) { return OscValue::from_text(t); };
  const Case cases[] = {
      {"three_arguments", answer_xinfo_with({text("127.0.0.1"), text("FOH"), text("X32")}),
       "Geen geldig X32-identiteitsantwoord"},
      {"int_among_four", answer_xinfo_with({text("127.0.0.1"), text("FOH"), text("X32"), OscValue::from_int(4)}),
       "Geen geldig X32-identiteitsantwoord"},
      {"other_model",
       [](FakeMixer& m) {
         m.set_identity({"FOH", "X99", "4.06"});
       },
       "Alleen X32/M32 ondersteund"},
      {"old_rack",
       [](FakeMixer& m) {
         m.set_identity({"Stage", "X32RACK", "1.9"});
       },
       "X32-firmware 1.14 of hoger vereist"},
      {"no_firmware",
       [](FakeMixer& m) {
         m.set_identity({"FOH", "X32", "V4.06"});
       },
       "Firmware ontbreekt"},
      {"model_judged_before_firmware",
       [](FakeMixer& m) {
         m.set_identity({"FOH", "X99", ""});
       },
       "Alleen X32/M32 ondersteund"},
      {"silent", [](FakeMixer& m) { m.set_silent(true); },
       "Geen antwoord van de X32 op /xinfo na 3 leespogingen. Controleer de verbinding met de mixer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case, so that no handler or silence carries over to the next.
    FakeMixer mixer;
    c.setup(mixer);
    const auto identity = read_mixer_identity(bare_link_to(mixer));
    ASSERT_FALSE(identity.ok());
    EXPECT_EQ(identity.error(), c.error);
  }
}

}  // namespace
}  // namespace veltar
