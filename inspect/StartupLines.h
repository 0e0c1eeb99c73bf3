// What dir/startup and analyze/startup share: the start-up file paths and the
// numbered line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace inspect {

// driveRootOf() + name, e.g. C:\config.sys.
std::string startupFilePath(std::string_view name);

// opening + "(" + number + ")", two blanks below 10 and one from 10 on, then
// the line in double quotes. Numbers do not wrap.
std::string numberedLine(std::string_view opening, int64_t number, std::string_view line);

}  // namespace inspect
