#include "ScanProgress.h"

#include <climits>
#include <cmath>

namespace find {

std::optional<int> progressValue(std::int32_t counter, std::int32_t recordCount) {
    const std::int32_t divisor = recordCount - 1;
    if (divisor == 0)
        return std::nullopt;
    // The factor is a single-precision constant, the arithmetic extended.
    const long double value = static_cast<long double>(counter) /
                              static_cast<long double>(divisor) * static_cast<long double>(100.0f);
    const long double rounded = std::nearbyintl(value);  // to nearest, ties to even
    if (!(rounded >= INT_MIN && rounded <= INT_MAX))
        return std::nullopt;
    return static_cast<int>(rounded);
}

}  // namespace find
