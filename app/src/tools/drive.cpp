// app/src/tools/drive.cpp
#include "app/src/tools/drive.hpp"

namespace qov::tools {

std::vector<DriveObjectRow> list_drive_objects() { return {}; }

} // namespace qov::tools
