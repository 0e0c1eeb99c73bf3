// What dir/startup, analyze/startup and the overview share: opening a
// start-up file and the numbered line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/Files.h"

namespace inspect {

// Opens the start-up file name (config.sys, autoexec.bat) at the root of the
// selected installation's drive for reading, after the I/O check; false,
// with nothing opened, when there is no such file.
bool openStartupFile(std::string_view name, platform::files::TextFile& file);

// opening + "(" + number + ")", two blanks below 10 and one from 10 on, then
// the line in double quotes. Numbers do not wrap.
std::string numberedLine(std::string_view opening, int64_t number, std::string_view line);

}  // namespace inspect
