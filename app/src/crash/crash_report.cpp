// app/src/crash/crash_report.cpp
#include "app/src/crash/crash_report.hpp"

namespace qov::crash {

void write_crash_report(std::string_view) {}

} // namespace qov::crash
