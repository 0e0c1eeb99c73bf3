// The ten managed subfolders of the selected Windows directory: one built-in
// table that maps each command keyword to its subdirectory and holds every
// per-folder text and rule of the overview, the listing, analyze and the
// folder commands. A rule is a column here, never a list of keywords beside
// the table, so that no rule can name a folder that is not in it.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace inspect {

// What add or remove does with a folder keyword.
enum class FolderUse {
    refused,  // the command refuses the keyword with its message
    ignored,  // the command knows the keyword and does nothing, silently
    acted,    // the command acts on the folder's files
};

// The kind note of an extension that the folder has no kind rule for.
enum class OtherKindNote {
    none,           // no note
    parenthesised,  // " (EXT)"
    bare,           // "EXT"
    tight,          // "(EXT)"
};

struct ManagedFolder {
    std::string_view keyword{};
    std::string_view subdir{};
    std::string_view searchPattern{};
    std::string_view listLabel{};
    bool shortensName = false;
    bool showsAttributes = false;
    std::array<std::string_view, 3> expectedKinds{};  // empty slots unused
    std::string_view overviewPlural{};
    std::string_view overviewSingular{};
    std::string_view overviewMissing{};
    bool countFirstLayout = false;
    bool probesFolder = false;
    bool skipsArchivedFolders = false;
    std::string_view overviewTail{};          // standard tail, or plural tail
    std::string_view overviewSingularTail{};  // tail after "item"

    // Listing and entry notes.
    std::string_view indexLine{};  // the listing line of INDEX.DAT, when the folder has its own
    bool notesTools = false;       // kind notes come from the DOS tool table by display name
    OtherKindNote otherKinds = OtherKindNote::none;

    // Analyze, add, remove; undo and the action log act on the folders
    // that both add and remove act on.
    bool analyzed = false;
    FolderUse addUse = FolderUse::refused;
    FolderUse removeUse = FolderUse::refused;
    // remove/KEYWORD (the keyword as word 2) clears the folder with a routine
    // of its own; the shell's table of those routines follows these rows.
    bool removeClears = false;
    // For a folder with expected kinds: the name add's refusal gives the
    // folder, what a file there should be, and analyze's complaint about an
    // entry of another kind.
    std::string_view kindFolderName{};
    std::string_view kindShouldBe{};
    std::string_view kindComplaint{};
};

inline constexpr std::array<ManagedFolder, 10> kFolderCatalogue{{
    {.keyword = "commands",
     .subdir = "COMMAND",
     .searchPattern = "\\COMMAND\\*.exe",
     .listLabel = " Commands/",
     .shortensName = true,
     .expectedKinds = {"EXE", "COM", "BAT"},
     .overviewPlural = " Prompt Commands found: ",
     .overviewSingular = " Prompt Command found: ",
     .overviewMissing = " Prompt Commands not found!",
     .probesFolder = true,
     .overviewTail = "bytes (dir/commands to list)",
     .overviewSingularTail = "bytes (dir/commands to list)",
     .notesTools = true,
     .analyzed = true,
     .addUse = FolderUse::acted,
     .removeUse = FolderUse::acted,
     .kindFolderName = "Commands",
     .kindShouldBe = "executable",
     .kindComplaint =
         " This file is not executable but folder Commands should contain executables"},
    {.keyword = "cookies",
     .subdir = "COOKIES",
     .searchPattern = "\\COOKIES\\*.*",
     .listLabel = " Cookies/",
     .showsAttributes = true,
     .overviewPlural = " Cookies found: ",
     .overviewSingular = " Cookies found: ",
     .overviewMissing = " Cookies not found!",
     .countFirstLayout = true,
     .overviewTail = "bytes items (dir/cookies to list)",
     .overviewSingularTail = "bytes item (dir/cookies to list)",
     .otherKinds = OtherKindNote::parenthesised,
     .addUse = FolderUse::ignored,
     .removeUse = FolderUse::ignored},
    {.keyword = "cursors",
     .subdir = "CURSORS",
     .searchPattern = "\\CURSORS\\*.*",
     .listLabel = " Cursors/",
     .shortensName = true,
     .showsAttributes = true,
     .overviewPlural = " Cursors found: ",
     .overviewSingular = " Cursors found: ",
     .overviewMissing = " Cursors not found!",
     .countFirstLayout = true,
     .overviewTail = "bytes items (dir/cursors to list)",
     .overviewSingularTail = "bytes item (dir/cursors to list)",
     .otherKinds = OtherKindNote::parenthesised,
     .analyzed = true,
     .addUse = FolderUse::acted,
     .removeUse = FolderUse::acted},
    {.keyword = "fonts",
     .subdir = "FONTS",
     .searchPattern = "\\FONTS\\*.*",
     .listLabel = " Fonts/",
     .shortensName = true,
     .showsAttributes = true,
     .overviewPlural = " Fonts found: ",
     .overviewSingular = " Fonts found: ",
     .overviewMissing = " Fonts not found!",
     .overviewTail = "bytes (dir/fonts to list)",
     .overviewSingularTail = "bytes (dir/fonts to list)",
     .otherKinds = OtherKindNote::parenthesised,
     .analyzed = true,
     .addUse = FolderUse::acted,
     .removeUse = FolderUse::acted},
    {.keyword = "help",
     .subdir = "HELP",
     .searchPattern = "\\HELP\\*.*",
     .listLabel = " Help/",
     .showsAttributes = true,
     .overviewPlural = " Help found: ",
     .overviewSingular = " Help found: ",
     .overviewMissing = " Help not found!",
     .probesFolder = true,
     .skipsArchivedFolders = true,
     .overviewTail = "bytes (dir/help to list)",
     .overviewSingularTail = "bytes (dir/help to list)",
     .otherKinds = OtherKindNote::parenthesised,
     .addUse = FolderUse::ignored},
    {.keyword = "history",
     .subdir = "HISTORY",
     .searchPattern = "\\HISTORY\\*.*",
     .listLabel = " History/",
     .showsAttributes = true,
     .overviewPlural = " History Record found: ",
     .overviewSingular = " History Record found: ",
     .overviewMissing = " History Record not found!",
     .probesFolder = true,
     .skipsArchivedFolders = true,
     .overviewTail = "bytes (dir/history to list)",
     .overviewSingularTail = "bytes (dir/history to list)",
     .indexLine = " History/Index",
     .analyzed = true,
     .removeClears = true},
    {.keyword = "inf",
     .subdir = "INF",
     .searchPattern = "\\INF\\*.*",
     .listLabel = " Inf/",
     .showsAttributes = true,
     .overviewPlural = " Install Info found: ",
     .overviewSingular = " Install Info found: ",
     .overviewMissing = " Install Info not found!",
     .probesFolder = true,
     .overviewTail = "bytes (dir/inf to list)",
     .overviewSingularTail = "bytes (dir/inf to list)",
     .otherKinds = OtherKindNote::bare},
    {.keyword = "media",
     .subdir = "MEDIA",
     .searchPattern = "\\MEDIA\\*.*",
     .listLabel = " Media/",
     .shortensName = true,
     .showsAttributes = true,
     .overviewPlural = " System Media found: ",
     .overviewSingular = " System Medium found: ",
     .overviewMissing = " System Media not found!",
     .probesFolder = true,
     .overviewTail = "bytes (dir/media to list)",
     .overviewSingularTail = "bytes (dir/media to list)",
     .otherKinds = OtherKindNote::bare,
     .analyzed = true,
     .addUse = FolderUse::acted,
     .removeUse = FolderUse::acted},
    {.keyword = "recent",
     .subdir = "RECENT",
     .searchPattern = "\\RECENT\\*.*",
     .listLabel = " Recent/",
     .showsAttributes = true,
     .overviewPlural = " Recent Files found: ",
     .overviewSingular = " Recent Files found: ",
     .overviewMissing = " Recent Files not found!",
     .probesFolder = true,
     .skipsArchivedFolders = true,
     .overviewTail = "bytes (dir/recent to list)",
     .overviewSingularTail = "bytes (dir/recent to list)",
     .removeClears = true},
    {.keyword = "sendto",
     .subdir = "SENDTO",
     .searchPattern = "\\SENDTO\\*.*",
     .listLabel = " SendTo/",
     .showsAttributes = true,
     .expectedKinds = {"LNK"},
     .overviewPlural = " Send To Locations found: ",
     .overviewSingular = " Send To Location found: ",
     .overviewMissing = " Send To Locations not found!",
     .probesFolder = true,
     .overviewTail = "bytes (dir/sendto to list)",
     .overviewSingularTail = "bytes (dir/sendto to list)",
     .otherKinds = OtherKindNote::tight,
     .analyzed = true,
     .addUse = FolderUse::acted,
     .removeUse = FolderUse::acted,
     .kindFolderName = "SendTo",
     .kindShouldBe = "link",
     .kindComplaint = " This file is not link but folder SendTo should contain links"},
}};

// True when keyword names a row: for the checks of tables kept beside the
// catalogue.
constexpr bool isCatalogueKeyword(std::string_view keyword) {
    for (const ManagedFolder& row : kFolderCatalogue) {
        if (row.keyword == keyword) return true;
    }
    return false;
}

// The row of a keyword that the code itself names; a keyword that is not in
// the catalogue does not compile.
consteval const ManagedFolder& folderRow(std::string_view keyword) {
    for (const ManagedFolder& row : kFolderCatalogue) {
        if (row.keyword == keyword) return row;
    }
    throw "no folder of that keyword";
}

// True when the row names kinds its files should be.
constexpr bool hasExpectedKinds(const ManagedFolder& row) {
    return !row.expectedKinds[0].empty();
}

// The rules that lean on one another: undo takes back what add and remove
// did, so both act on the same folders; a folder that expects kinds says how
// add and analyze word a file of another kind.
constexpr bool rulesAgree(const ManagedFolder& row) {
    bool maintained = row.addUse == FolderUse::acted;
    bool worded =
        !row.kindFolderName.empty() && !row.kindShouldBe.empty() && !row.kindComplaint.empty();
    return maintained == (row.removeUse == FolderUse::acted) && hasExpectedKinds(row) == worded;
}

static_assert([] {
    for (const ManagedFolder& row : kFolderCatalogue) {
        if (!rulesAgree(row)) return false;
    }
    return true;
}());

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
