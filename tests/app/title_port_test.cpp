/*
 * Checks with a table how a text becomes a port: decimal digits up to 65535, with an optional
 * plus, are taken, and anything else gives 17768.
 */
#include "app/src/app_context/title_port.h"

#include <gtest/gtest.h>

namespace veltar {
namespace {

TEST(TitlePort, ReadsOnlyPlainDecimalPorts) {
  const struct {
    // Unset and empty both give the fallback, while "0" stays 0.
    std::optional<std::string_view> value;
    std::uint16_t port;
  } cases[] = {
      {std::nullopt, 17768}, {"17800", 17800},
      {"+17800", 17800},     {"0", 0},
      {"65535", 65535},      {"65536", 17768},
      {"-1", 17768},         {"17 800", 17768},
      {"abc", 17768},        {"", 17768},
      {"+", 17768},          {"-", 17768},
      {"0017800", 17800},    {"99999999999999999999", 17768},
      {"\xFF", 17768},       {" 17800", 17768},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_title_port(c.value), c.port) << (c.value ? std::string(*c.value) : "<unset>");
  }
}

}  // namespace
}  // namespace veltar
