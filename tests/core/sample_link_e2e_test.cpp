// The mixing app plays a sample, stops it and plays the reference tone over
// the sample link of the whole recorder: the service, its USB worker on its
// thread and a fake console with a stick, all on loopback addresses of the
// sealed test network.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/uuid.h"
#include "core/src/recorder/recorder_start.h"
#include "core/src/sample_link/sample_link.h"
#include "core/src/settings/settings.h"
#include "core/src/usb/usb_recording.h"
#include "core/src/usb/usb_session_journal.h"
#include "core/src/usb/usb_settings.h"
#include "core/src/usb/usb_store_load.h"
#include "tests/peers/fake_mixer.h"
#include "tests/peers/fake_mixer_group.h"
#include "tests/peers/fake_mixer_links.h"
#include "tests/peers/fake_mixing_app.h"
#include "tests/peers/fake_usb_stick.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_service_view.h"

namespace veltar {
namespace {

using namespace std::chrono_literals;
using testing::FakeMixer;
using testing::FakeMixerOptions;
using testing::FakeMixingApp;
using testing::TempFolder;
using testing::write_text_file;

const Json kick{{"action", "play"}, {"file", "QMT_KICK01.wav"}, {"folder", "VELTAR-Samples"}};
// Must equal the host and observed mixer that SetUp writes to usb.json, as the reference tone is
// asked for one named console.
const Json the_linked_console{{"host", "127.0.0.2"}, {"name", "FOH"}, {"model", "X32"}, {"firmware", "4.06"}};

Json with_id(Json fields, const Json& id) {
  fields["id"] = id;
  return fields;
}

class SampleLinkEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp before a service exists, which is why TearDown tests service
    // first.
    if (!testing::running_sealed()) GTEST_SKIP() << "the USB worker is run only inside scripts/sealed.sh";
    usb::Settings settings;
    settings.host = "127.0.0.2";
    settings.observed_mixer = ObservedMixer{"FOH", "X32", "4.06"};
    // Both settings files are in the folder before start is called, so the recorder comes up with
    // its console already chosen.
    write_text_file(folder.path() / "usb.json", usb_settings_json(settings));
    ASSERT_TRUE(save_settings(folder.path() / "settings.json", Settings{"127.0.0.1", new_uuid_v4(), 1}).ok());
    auto started = start();
    ASSERT_TRUE(started.ok()) << started.error();
    service.emplace(std::move(*started));
    // start leaves the bound port here through its replaced step; 0 means the link was never
    // bound.
    ASSERT_NE(link_port, 0);
    ASSERT_TRUE(wait_for(testing::usb_connected)) << view().dump();
  }
  void TearDown() override {
    if (service) shutdown_core(*service);
  }

  static FakeMixerOptions console() {
    FakeMixerOptions options;
    options.address = testing::loopback_host(2);
    return options;
  }

  // The recorder as the program starts it, its sample link on a port of its own.
  Result<RecorderService> start() {
    RecorderStartOptions start = testing::usb_console_start(mixer.endpoint().port);
    // Replaces the step that starts the link: the recorder must still ask for port 17776, but the
    // link is bound with port 0, so the system picks a free one and a fixed port that is in use
    // cannot spoil the run. The chosen port is kept in link_port, where the test's mixing app
    // finds it.
    start.steps.start_sample_link = [this](const std::shared_ptr<UsbHandle>& usb, const ClosingFlag& closing,
                                           std::uint16_t port) -> Status {
      EXPECT_EQ(port, 17776);
      auto bound = start_sample_link(usb, closing, 0);
      if (!bound) return bound.failure();
      link_port = *bound;
      return success();
    };
    return start_recorder_core(folder.path() / "settings.json", 0, start);
  }

  Json view() const { return testing::service_usb_view(*service); }
  bool wait_for(const std::function<bool(const Json&)>& test) const {
    return testing::wait_for_usb_view(*service, test, 10s);
  }
  ::testing::AssertionResult aux_as_before() const {
    for (const auto& [address, value] : testing::aux_send_defaults({})) {
      if (!(mixer.value(address) == value)) return ::testing::AssertionFailure() << address;
    }
    return ::testing::AssertionSuccess();
  }
  // A stop is finished when the USB side has settled and reports neither a session of its own nor
  // a recovery.
  static bool restored(const Json& v) {
    return testing::usb_settled(v) && v.at("owned") == false && v.at("recovery") == false;
  }

  TempFolder folder;
  FakeMixer mixer{console()};
  // Members are built in the order declared, so mixer exists when this initializer adds the aux
  // sends and the stick to it. service comes last and is therefore destroyed first, while the
  // console and the folder still exist.
  std::shared_ptr<testing::FakeUsbStick> stick = [this] {
    testing::add_aux_sends(mixer);
    return testing::add_usb_stick(mixer);
  }();
  std::uint16_t link_port = 0;
  std::optional<RecorderService> service;
};

TEST_F(SampleLinkEndToEnd, PlaysASampleOnceStopsItAndPlaysTheReferenceTone) {
  FakeMixingApp app({ipv4_loopback, link_port});
  const auto played = app.ask(kick);
  ASSERT_TRUE(played.has_value());
  ASSERT_TRUE(played->contains("value")) << played->dump();
  // The play has been taken by the time the reply is made, so can_play is already false; the wait
  // further down sees the sample really playing.
  EXPECT_EQ(played->at("value").at("can_play"), false);
  // the reply went astray: the same request again is answered alike and not played twice
  EXPECT_EQ(app.ask(with_id(kick, played->at("id"))), played);
  ASSERT_TRUE(wait_for([](const Json& v) { return v.at("sample_playing") == true && testing::usb_settled(v); }))
      << view().dump();
  // The whole list is compared, so extra selections made for the repeated request would show.
  EXPECT_EQ(mixer.sets("/-action/recselect"), (std::vector<OscValue>{OscValue::from_int(1), OscValue::from_int(2)}));
  EXPECT_EQ(view().at("sample_link_active"), true);
  const auto status = app.ask({{"action", "status"}});
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->at("value").at("playing"), true);
  EXPECT_EQ(status->at("value").at("usb_state"), 2);

  const auto stopped = app.ask({{"action", "stop"}});
  ASSERT_TRUE(stopped.has_value() && stopped->contains("value")) << stopped->dump();
  // An answer with a value only means the stop was taken, so the console's state is checked after
  // this wait.
  ASSERT_TRUE(wait_for(restored)) << view().dump();
  EXPECT_EQ(view().at("sample_playing"), false);
  EXPECT_TRUE(aux_as_before());
  // Nothing of its own is playing any more, so a second stop is refused instead of being quietly
  // accepted.
  EXPECT_EQ(app.ask({{"action", "stop"}})->at("error"),
            "Er speelt geen eigen USB-sample; andere USB-sessie niet gestopt");

  const auto reference = app.ask({{"action", "reference"}, {"confirm", true}, {"expected_mixer", the_linked_console}});
  ASSERT_TRUE(reference.has_value() && reference->contains("value")) << reference->dump();
  ASSERT_TRUE(wait_for([](const Json& v) { return v.at("reference_playing") == true && testing::usb_settled(v); }))
      << view().dump();
  EXPECT_EQ(app.ask({{"action", "status"}})->at("value").at("reference_playing"), true);
  const auto reference_stopped = app.ask({{"action", "reference_stop"}});
  ASSERT_TRUE(reference_stopped.has_value() && reference_stopped->contains("value")) << reference_stopped->dump();
  ASSERT_TRUE(wait_for(restored)) << view().dump();
  EXPECT_EQ(view().at("reference_playing"), false);
  EXPECT_TRUE(aux_as_before());
  // The refused stop above was answered to the asker alone and must not leave its error in the
  // view.
  EXPECT_EQ(view().at("error"), "");
}

}  // namespace
}  // namespace veltar
