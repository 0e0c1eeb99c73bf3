// The program's fixed settings: version, release date, the two addresses and
// the names of its own files in the working directory.
#pragma once

namespace settings {

constexpr int kVersionMajor = 0;
constexpr int kVersionMinor = 76;
constexpr int kReleaseDay = 16;
constexpr int kReleaseMonth = 12;
constexpr int kReleaseYear = 2008;

constexpr const char* kMakerWebAddress = "http://torvenil.example.org";
constexpr const char* kHelpArchiveAddress = "http://torvenil.example.org/torvenil-help.zip";

constexpr const char* kSystemListFile = "torvenil.os";
// A search writes its new list here and puts it in place only when whole.
constexpr const char* kSystemListWorkFile = "torvenil.new";
constexpr const char* kLogFile = "torvenil.log";
constexpr const char* kLogWorkFile = "torvenil.tmp";
// Beside the log: the disk and installation of each of its entries, kept
// apart so that the log stays as earlier versions read it.
constexpr const char* kLogPlacesFile = "torvenil.dsk";
constexpr const char* kLogPlacesWorkFile = "torvenil.dsn";
constexpr const char* kHistoryFile = "torvenil.his";
constexpr const char* kHelpFile = "torvenil.txt";
constexpr const char* kWashWorkFile = "___wash";

}  // namespace settings
