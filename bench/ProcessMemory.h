// This process's memory as the kernel counts it (/proc/self/status), in MB.
#pragma once

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

// A figure of /proc/self/status ("VmRSS:", "VmHWM:"), in MB; 0 when it is not there.
inline double statusMB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + std::strlen(key)) * 1024 / 1e6;
    return 0;
}

inline double residentMB() {
    return statusMB("VmRSS:");
}

// The peak resident size since the last resetPeak() (or the start).
inline double peakMB() {
    if (const double hwm = statusMB("VmHWM:"); hwm > 0)
        return hwm;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) * 1024 / 1e6;
}

// Writing 5 to clear_refs starts the kernel's peak resident size afresh.
inline void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace bench
