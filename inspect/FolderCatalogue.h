// The ten managed subfolders of the selected Windows directory: one built-in
// table that maps each command keyword to its subdirectory and holds the
// texts and small rules of the overview, the listing and the folder commands.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace inspect {

struct ManagedFolder {
    std::string_view keyword;
    std::string_view subdir;
    std::string_view searchPattern;
    std::string_view listLabel;
    bool shortensName;
    bool showsAttributes;
    std::array<std::string_view, 3> expectedKinds;  // empty slots unused
    std::string_view overviewPlural;
    std::string_view overviewSingular;
    std::string_view overviewMissing;
    bool countFirstLayout;
    bool probesFolder;
    bool skipsArchivedFolders;
    std::string_view overviewTail;          // standard tail, or plural tail
    std::string_view overviewSingularTail;  // tail after "item"
};

// clang-format off
inline constexpr std::array<ManagedFolder, 10> kFolderCatalogue{{
    {"commands", "COMMAND", "\\COMMAND\\*.exe", " Commands/", true, false, {"EXE", "COM", "BAT"},
     " Prompt Commands found: ", " Prompt Command found: ", " Prompt Commands not found!",
     false, true, false, "bytes (dir/commands to list)", "bytes (dir/commands to list)"},
    {"cookies", "COOKIES", "\\COOKIES\\*.*", " Cookies/", false, true, {},
     " Cookies found: ", " Cookies found: ", " Cookies not found!",
     true, false, false, "bytes items (dir/cookies to list)", "bytes item (dir/cookies to list)"},
    {"cursors", "CURSORS", "\\CURSORS\\*.*", " Cursors/", true, true, {},
     " Cursors found: ", " Cursors found: ", " Cursors not found!",
     true, false, false, "bytes items (dir/cursors to list)", "bytes item (dir/cursors to list)"},
    {"fonts", "FONTS", "\\FONTS\\*.*", " Fonts/", true, true, {},
     " Fonts found: ", " Fonts found: ", " Fonts not found!",
     false, false, false, "bytes (dir/fonts to list)", "bytes (dir/fonts to list)"},
    {"help", "HELP", "\\HELP\\*.*", " Help/", false, true, {},
     " Help found: ", " Help found: ", " Help not found!",
     false, true, true, "bytes (dir/help to list)", "bytes (dir/help to list)"},
    {"history", "HISTORY", "\\HISTORY\\*.*", " History/", false, true, {},
     " History Record found: ", " History Record found: ", " History Record not found!",
     false, true, true, "bytes (dir/history to list)", "bytes (dir/history to list)"},
    {"inf", "INF", "\\INF\\*.*", " Inf/", false, true, {},
     " Install Info found: ", " Install Info found: ", " Install Info not found!",
     false, true, false, "bytes (dir/inf to list)", "bytes (dir/inf to list)"},
    {"media", "MEDIA", "\\MEDIA\\*.*", " Media/", true, true, {},
     " System Media found: ", " System Medium found: ", " System Media not found!",
     false, true, false, "bytes (dir/media to list)", "bytes (dir/media to list)"},
    {"recent", "RECENT", "\\RECENT\\*.*", " Recent/", false, true, {},
     " Recent Files found: ", " Recent Files found: ", " Recent Files not found!",
     false, true, true, "bytes (dir/recent to list)", "bytes (dir/recent to list)"},
    {"sendto", "SENDTO", "\\SENDTO\\*.*", " SendTo/", false, true, {"LNK"},
     " Send To Locations found: ", " Send To Location found: ", " Send To Locations not found!",
     false, true, false, "bytes (dir/sendto to list)", "bytes (dir/sendto to list)"},
}};
// clang-format on

// The row of a keyword, or nullptr.
const ManagedFolder* findFolder(std::string_view keyword);

// SelectedSystemDir + "\" + subdir, cut at 255.
std::string folderPath(const ManagedFolder& row);
// SelectedSystemDir + "\" + subdir + "\" + name, cut at 255.
std::string entryPath(const ManagedFolder& row, std::string_view name);
// SelectedSystemDir + searchPattern, cut at 255.
std::string searchPath(const ManagedFolder& row);
// The first three characters of SelectedSystemDir (all of it when shorter).
std::string driveRootOf();
// The last three characters of a name (the whole name when shorter).
std::string_view extensionOf(std::string_view name);
// True when ext is one of the row's expected kinds.
bool isExpectedKind(const ManagedFolder& row, std::string_view ext);

}  // namespace inspect
