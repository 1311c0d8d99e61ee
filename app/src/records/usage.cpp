// app/src/records/usage.cpp
#include "app/src/records/usage.hpp"

namespace qov::records {

// Converts UsageView to and from JSON; budget_capped, absent from the description, does not
// survive a round trip.
ReadResult<UsageView> usage_from_json(std::string_view text) { return read_json<UsageView>(text); }

std::string usage_to_json(const UsageView& usage) { return write_json(usage); }

} // namespace qov::records
