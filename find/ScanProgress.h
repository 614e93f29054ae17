// The gauge's value during the search dialog's text scan.
#pragma once

#include <cstdint>
#include <optional>

namespace find {

// The gauge's value after counter entries of the text scan: counter / (recordCount - 1) * 100 in
// extended precision, rounded half to even. Nothing when the divisor is 0 (a single entry) or
// the result does not fit; values outside 0..100 are the gauge's to ignore.
std::optional<int> progressValue(std::int32_t counter, std::int32_t recordCount);

}  // namespace find
