// A companion request as the server gets it: the channel's body reader, then the
// query in its "query" member. A query that reads writes a canonical form that
// reads back to the same form, and every app can be asked whether it answers it.
#include "network/src/companion/app_id.h"
#include "network/src/companion_requests/companion_messages.h"
#include "network/src/companion_requests/query_allowed.h"
#include "network/src/companion_requests/query_json.h"
#include "network/src/wire/message_body.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltar;
  const auto request = message_value_of(fuzz_input(data, size));
  if (!request) return 0;
  const Json member = request->is_object() && request->contains("query") ? request->at("query") : Json();
  const auto query = read_query(member);
  if (!query) return 0;
  const Json canonical = query_json(*query);
  const auto again = read_query(canonical);
  FUZZ_CHECK(again && again->kind == query->kind && query_json(*again) == canonical);
  for (const AppId app : all_app_ids) {
    (void)query_allowed(app, *query);
    FUZZ_CHECK(read_query(query_request(app, *query).at("query")).has_value());
  }
  return 0;
}
