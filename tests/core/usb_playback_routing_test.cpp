/*
 * Checks the plan that turns the aux 7/8 settings of a console into the ones needed to play a
 * sample into the in-ear buses. Each test builds a rig with a fake mixer and a worker, connects
 * it, and asks plan_sample_routing for groups of parameters with their targets, or for a refusal.
 * The groups are turned into text lines and compared with the two tables, one for linked aux
 * channels and one for separate ones. The sample test then passes the plan through
 * make_sample_routing and derives its expected lines from the second table. The mixer's log serves
 * to show that planning sends no values. Connecting comes before planning in all tests.
 */
#include "core/src/usb/usb_playback_routing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/usb_console_rig.h"

namespace veltar {
namespace {

using testing::FakeLinks;
using testing::UsbConsoleRig;
using testing::UsbConsoleRigOptions;

// "path path ... = target" per group, the targets of a group being equal.
std::vector<std::string> group_lines(const std::vector<Group>& groups) {
  // One line per group, in the order of the plan, so a comparison with a table also pins that
  // order: for each aux, mix/st = 0 comes first and mix/on = 1 comes after its sends.
  std::vector<std::string> lines;
  for (const Group& group : groups) {
    std::string line;
    // The space goes in front of each path except the first, so two paths give "a b" without a
    // space at either end. The order of the paths within a group is therefore part of the
    // comparison too.
    for (const Parameter& parameter : group.values) line += (line.empty() ? "" : " ") + parameter.path;
    // The target is read from the first parameter alone, which relies on a group holding at least
    // one parameter; front() on an empty vector is undefined.
    lines.push_back(line + " = " + osc_value_debug_text(group.values.front().after));
  }
  return lines;
}

// Aux 7/8 linked; bus pairs 7/8 and 13/14 linked too, 15/16 not.
const std::vector<std::string> plan_aux_linked{
    "/auxin/07/mix/st /auxin/08/mix/st = Int(0)",
    "/auxin/07/mix/mono /auxin/08/mix/mono = Int(0)",
    "/auxin/07/mix/fader /auxin/08/mix/fader = Float(0.37438905)",
    "/auxin/07/mix/01/on /auxin/08/mix/01/on /auxin/07/mix/02/on /auxin/08/mix/02/on = Int(1)",
    "/auxin/07/mix/03/on /auxin/08/mix/03/on /auxin/07/mix/04/on /auxin/08/mix/04/on = Int(1)",
    "/auxin/07/mix/05/on /auxin/08/mix/05/on /auxin/07/mix/06/on /auxin/08/mix/06/on = Int(1)",
    "/auxin/07/mix/07/on /auxin/08/mix/07/on /auxin/07/mix/08/on /auxin/08/mix/08/on = Int(0)",
    "/auxin/07/mix/09/on /auxin/08/mix/09/on /auxin/07/mix/10/on /auxin/08/mix/10/on = Int(1)",
    "/auxin/07/mix/11/on /auxin/08/mix/11/on /auxin/07/mix/12/on /auxin/08/mix/12/on = Int(1)",
    "/auxin/07/mix/13/on /auxin/08/mix/13/on /auxin/07/mix/14/on /auxin/08/mix/14/on = Int(0)",
    "/auxin/07/mix/15/on /auxin/08/mix/15/on = Int(0)",
    "/auxin/07/mix/16/on /auxin/08/mix/16/on = Int(0)",
    "/auxin/07/mix/01/type /auxin/08/mix/01/type = Int(4)",
    "/auxin/07/mix/01/panFollow /auxin/08/mix/01/panFollow = Int(0)",
    "/auxin/07/mix/01/pan = Float(0.0)",
    "/auxin/08/mix/01/pan = Float(1.0)",
    "/auxin/07/mix/01/level /auxin/08/mix/01/level /auxin/07/mix/02/level /auxin/08/mix/02/level = Float(0.75)",
    "/auxin/07/mix/03/type /auxin/08/mix/03/type = Int(4)",
    "/auxin/07/mix/03/panFollow /auxin/08/mix/03/panFollow = Int(0)",
    "/auxin/07/mix/03/pan = Float(0.0)",
    "/auxin/08/mix/03/pan = Float(1.0)",
    "/auxin/07/mix/03/level /auxin/08/mix/03/level /auxin/07/mix/04/level /auxin/08/mix/04/level = Float(0.75)",
    "/auxin/07/mix/05/type /auxin/08/mix/05/type = Int(4)",
    "/auxin/07/mix/05/panFollow /auxin/08/mix/05/panFollow = Int(0)",
    "/auxin/07/mix/05/pan = Float(0.0)",
    "/auxin/08/mix/05/pan = Float(1.0)",
    "/auxin/07/mix/05/level /auxin/08/mix/05/level /auxin/07/mix/06/level /auxin/08/mix/06/level = Float(0.75)",
    "/auxin/07/mix/09/type /auxin/08/mix/09/type = Int(4)",
    "/auxin/07/mix/09/panFollow /auxin/08/mix/09/panFollow = Int(0)",
    "/auxin/07/mix/09/pan = Float(0.0)",
    "/auxin/08/mix/09/pan = Float(1.0)",
    "/auxin/07/mix/09/level /auxin/08/mix/09/level /auxin/07/mix/10/level /auxin/08/mix/10/level = Float(0.75)",
    "/auxin/07/mix/11/type /auxin/08/mix/11/type = Int(4)",
    "/auxin/07/mix/11/panFollow /auxin/08/mix/11/panFollow = Int(0)",
    "/auxin/07/mix/11/pan = Float(0.0)",
    "/auxin/08/mix/11/pan = Float(1.0)",
    "/auxin/07/mix/11/level /auxin/08/mix/11/level /auxin/07/mix/12/level /auxin/08/mix/12/level = Float(0.75)",
    "/auxin/07/mix/on /auxin/08/mix/on = Int(1)",
    "/config/tape/autoplay = Int(0)"};

// Aux 7/8 apart, only the in-ear pairs linked: every aux group twice.
const std::vector<std::string> plan_aux_apart{"/auxin/07/mix/st = Int(0)",
                                              "/auxin/07/mix/mono = Int(0)",
                                              "/auxin/07/mix/fader = Float(0.37438905)",
                                              "/auxin/07/mix/01/on /auxin/07/mix/02/on = Int(1)",
                                              "/auxin/07/mix/03/on /auxin/07/mix/04/on = Int(1)",
                                              "/auxin/07/mix/05/on /auxin/07/mix/06/on = Int(1)",
                                              "/auxin/07/mix/07/on = Int(0)",
                                              "/auxin/07/mix/08/on = Int(0)",
                                              "/auxin/07/mix/09/on /auxin/07/mix/10/on = Int(1)",
                                              "/auxin/07/mix/11/on /auxin/07/mix/12/on = Int(1)",
                                              "/auxin/07/mix/13/on = Int(0)",
                                              "/auxin/07/mix/14/on = Int(0)",
                                              "/auxin/07/mix/15/on = Int(0)",
                                              "/auxin/07/mix/16/on = Int(0)",
                                              "/auxin/07/mix/01/type = Int(4)",
                                              "/auxin/07/mix/01/panFollow = Int(0)",
                                              "/auxin/07/mix/01/pan = Float(0.0)",
                                              "/auxin/07/mix/01/level /auxin/07/mix/02/level = Float(0.75)",
                                              "/auxin/07/mix/03/type = Int(4)",
                                              "/auxin/07/mix/03/panFollow = Int(0)",
                                              "/auxin/07/mix/03/pan = Float(0.0)",
                                              "/auxin/07/mix/03/level /auxin/07/mix/04/level = Float(0.75)",
                                              "/auxin/07/mix/05/type = Int(4)",
                                              "/auxin/07/mix/05/panFollow = Int(0)",
                                              "/auxin/07/mix/05/pan = Float(0.0)",
                                              "/auxin/07/mix/05/level /auxin/07/mix/06/level = Float(0.75)",
                                              "/auxin/07/mix/09/type = Int(4)",
                                              "/auxin/07/mix/09/panFollow = Int(0)",
                                              "/auxin/07/mix/09/pan = Float(0.0)",
                                              "/auxin/07/mix/09/level /auxin/07/mix/10/level = Float(0.75)",
                                              "/auxin/07/mix/11/type = Int(4)",
                                              "/auxin/07/mix/11/panFollow = Int(0)",
                                              "/auxin/07/mix/11/pan = Float(0.0)",
                                              "/auxin/07/mix/11/level /auxin/07/mix/12/level = Float(0.75)",
                                              "/auxin/07/mix/on = Int(1)",
                                              "/auxin/08/mix/st = Int(0)",
                                              "/auxin/08/mix/mono = Int(0)",
                                              "/auxin/08/mix/fader = Float(0.37438905)",
                                              "/auxin/08/mix/01/on /auxin/08/mix/02/on = Int(1)",
                                              "/auxin/08/mix/03/on /auxin/08/mix/04/on = Int(1)",
                                              "/auxin/08/mix/05/on /auxin/08/mix/06/on = Int(1)",
                                              "/auxin/08/mix/07/on = Int(0)",
                                              "/auxin/08/mix/08/on = Int(0)",
                                              "/auxin/08/mix/09/on /auxin/08/mix/10/on = Int(1)",
                                              "/auxin/08/mix/11/on /auxin/08/mix/12/on = Int(1)",
                                              "/auxin/08/mix/13/on = Int(0)",
                                              "/auxin/08/mix/14/on = Int(0)",
                                              "/auxin/08/mix/15/on = Int(0)",
                                              "/auxin/08/mix/16/on = Int(0)",
                                              "/auxin/08/mix/01/type = Int(4)",
                                              "/auxin/08/mix/01/panFollow = Int(0)",
                                              "/auxin/08/mix/01/pan = Float(1.0)",
                                              "/auxin/08/mix/01/level /auxin/08/mix/02/level = Float(0.75)",
                                              "/auxin/08/mix/03/type = Int(4)",
                                              "/auxin/08/mix/03/panFollow = Int(0)",
                                              "/auxin/08/mix/03/pan = Float(1.0)",
                                              "/auxin/08/mix/03/level /auxin/08/mix/04/level = Float(0.75)",
                                              "/auxin/08/mix/05/type = Int(4)",
                                              "/auxin/08/mix/05/panFollow = Int(0)",
                                              "/auxin/08/mix/05/pan = Float(1.0)",
                                              "/auxin/08/mix/05/level /auxin/08/mix/06/level = Float(0.75)",
                                              "/auxin/08/mix/09/type = Int(4)",
                                              "/auxin/08/mix/09/panFollow = Int(0)",
                                              "/auxin/08/mix/09/pan = Float(1.0)",
                                              "/auxin/08/mix/09/level /auxin/08/mix/10/level = Float(0.75)",
                                              "/auxin/08/mix/11/type = Int(4)",
                                              "/auxin/08/mix/11/panFollow = Int(0)",
                                              "/auxin/08/mix/11/pan = Float(1.0)",
                                              "/auxin/08/mix/11/level /auxin/08/mix/12/level = Float(0.75)",
                                              "/auxin/08/mix/on = Int(1)",
                                              "/config/tape/autoplay = Int(0)"};

// One row of the parameterised test: the links the fake console reports and the outcome expected
// for them. A row gives either a plan or a refusal, and an empty refusal means that a plan is
// expected. The rows use designated initializers, so the fields must stay in the order in which
// the rows name them.
struct RoutingCase {
  const char* name;
  FakeLinks links;
  // The default lets a refusal row leave the plan out; the test does not look at it there.
  std::vector<std::string> plan = {};
  // Compared as a whole with the error, so a change in the wording of the message has to be made
  // here as well.
  std::string refusal = "";
};

// Gives each row a fixture of its own, so no clock or console state passes from one row to the
// next.
class UsbPlaybackRoutingTest : public ::testing::TestWithParam<RoutingCase> {
 protected:
  // A fixture member outlives the rig, which is a local of the test body and is built with this
  // clock.
  ManualClock clock;
};

// Runs each row through the same steps: connect, plan, compare the outcome, then go through what
// the mixer received. That last part applies to refused rows too, whose message says that nothing
// was changed.
TEST_P(UsbPlaybackRoutingTest, PlansTheGroupsOfTheTableAndWritesNothing) {
  const auto& c = GetParam();
  UsbConsoleRig rig(clock, UsbConsoleRigOptions{.links = c.links});
  ASSERT_TRUE(rig.connect().ok());
  const auto groups = plan_sample_routing(rig.parts.worker);
  if (c.refusal.empty()) {
    // Has to stop the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(groups.ok()) << groups.error();
    EXPECT_EQ(group_lines(*groups), c.plan);
  } else {
    EXPECT_EQ(groups.error(), c.refusal);
  }
  // In OSC as this console speaks it, an address without arguments asks for a value and one with
  // arguments sets it. Finding no arguments in the whole log, the traffic of connect() included,
  // shows that the plan was made by reading only.
  for (const auto& datagram : rig.mixer.received()) {
    // A datagram that could not be parsed has no message to dereference, so it ends the test here.
    ASSERT_TRUE(datagram.message.has_value());
    EXPECT_TRUE(datagram.message->arguments.empty()) << datagram.message->address;
  }
}

// Entry i of bus_pairs stands for buses 2i+1 and 2i+2. In the first row only entry 7 is false, so
// 15 and 16 stay in separate groups while 7/8 and 13/14 are joined. In the last row entry 4 is
// false, which is 9/10, the pair named in the refusal. Entry 3, which is 7/8, is false there as
// well but is not what is refused, as those sends are only switched off. The lambda makes the row
// name the test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Links, UsbPlaybackRoutingTest,
    ::testing::Values(RoutingCase{.name = "aux_linked_with_more_bus_pairs",
                                  .links = {.aux_7_8 = true,
                                            .bus_pairs = {true, true, true, true, true, true, true, false}},
                                  .plan = plan_aux_linked},
                      RoutingCase{.name = "aux_apart", .links = {.aux_7_8 = false}, .plan = plan_aux_apart},
                      RoutingCase{.name = "in_ear_pair_not_linked",
                                  .links = {.bus_pairs = {true, true, true, false, false, true, false, false}},
                                  .refusal = "IEM-bus 9/10 is niet stereo gekoppeld; niets gewijzigd"}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows a plan through make_sample_routing, which changes the groups in place. The on and level
// groups of the in-ear buses must be gone and the aux faders must have a new target; type,
// panFollow, pan and the sends to the other buses stay as planned. With 71 lines in the table and
// 10 dropped per aux channel, 51 remain.
TEST(UsbPlaybackRoutingSample, KeepsTheMusiciansOwnSendsAndPlaysAtZeroDecibels) {
  ManualClock clock;
  UsbConsoleRig rig(clock, UsbConsoleRigOptions{.links = {.aux_7_8 = false}});
  ASSERT_TRUE(rig.connect().ok());
  auto groups = plan_sample_routing(rig.parts.worker);
  ASSERT_TRUE(groups.ok()) << groups.error();
  make_sample_routing(*groups);
  std::vector<std::string> expected;
  for (const std::string& line : plan_aux_apart) {
    // A joined group is found by its first path, so "/01/on" also takes out the "/02/on" that
    // shares its line. The aux number cannot match, being followed by "/mix", and "/07/on" is not
    // listed, so the line that switches bus 7 off is kept.
    const bool own_send = line.find("/01/on") != std::string::npos || line.find("/03/on") != std::string::npos ||
                          line.find("/05/on") != std::string::npos || line.find("/09/on") != std::string::npos ||
                          line.find("/11/on") != std::string::npos || line.find("/level") != std::string::npos;
    if (own_send) continue;
    if (line.find("/mix/fader") != std::string::npos) {
      // Keeps the path and replaces the target: "/auxin/07/mix/fader = Float(0.37438905)" becomes
      // "/auxin/07/mix/fader = Float(0.7497556)".
      expected.push_back(line.substr(0, line.find(" = ")) + " = Float(0.7497556)");
    } else {
      expected.push_back(line);
    }
  }
  EXPECT_EQ(group_lines(*groups), expected);
}

// Buses 3 and 4 are linked, so their on switches form one group with one target. A current value
// that differs within such a group leads to a refusal, even though the plan would give them all
// the same value.
TEST(UsbPlaybackRoutingLinked, LinkedSidesThatDifferAreRefused) {
  ManualClock clock;
  UsbConsoleRig rig(clock);
  // Set before connecting, so the odd value is already on the console whenever the worker reads
  // it.
  rig.mixer.set("/auxin/07/mix/04/on", OscValue::from_int(0));
  ASSERT_TRUE(rig.connect().ok());
  EXPECT_EQ(plan_sample_routing(rig.parts.worker).error(),
            "Gekoppelde USB-parameters zijn ongelijk; niets gewijzigd. Controleer Aux 7/8 en de stereo-buslinks");
}

}  // namespace
}  // namespace veltar
