// The directory search: one snapshot of the matching entries per findFirst,
// one shared result record.
#include <utility>

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Files.h"
#include "platform/HostVolume.h"
#include "platform/ShortNames.h"

namespace platform {

namespace {

struct SearchState {
    SearchEntry found;
    std::vector<VolumeEntry> matches;
    size_t next = 0;
};

SearchState gSearch;

// DOS's mask rule: the label bit alone asks for the volume label only; a
// label entry needs the label bit; any other entry matches when its hidden,
// system and directory bits are all in the mask.
bool maskAdmits(uint8_t attr, uint8_t mask) {
    if (attr & kAttrVolume) return (mask & kAttrVolume) != 0;
    if (mask == kAttrVolume) return false;
    uint8_t special = attr & (kAttrHidden | kAttrSystem | kAttrDirectory);
    return (special & ~mask) == 0;
}

void deliver(const VolumeEntry& e) {
    gSearch.found.name = e.name;
    gSearch.found.attr = e.attr;
    gSearch.found.size = static_cast<int32_t>(static_cast<uint32_t>(e.size & 0xFFFFFFFF));
    gSearch.found.sizeWide = e.size;
    gSearch.found.time = e.time;
}

// The entries a search's last component names. A name without wildcards
// names an entry by its 8.3 name, or else by its long (host) name.
std::vector<VolumeEntry> matching(std::vector<VolumeEntry>& entries, const std::string& part,
                                  uint8_t mask) {
    std::vector<VolumeEntry> out;
    bool wild = shortnames::hasWildcards(part);
    std::string pattern11 = shortnames::elevenCharForm(part);
    bool shortForm = wild || shortnames::isShortName(part);
    if (shortForm) {
        for (auto& e : entries) {
            if (maskAdmits(e.attr, mask) &&
                shortnames::matchesEleven(pattern11, shortnames::elevenCharForm(e.name))) {
                out.push_back(std::move(e));
            }
        }
    }
    if (!out.empty() || wild) return out;
    std::string upper = codepage::dosUpper(part);
    for (auto& e : entries) {
        if (!e.longName.empty() && maskAdmits(e.attr, mask) && codepage::dosUpper(e.longName) == upper) {
            out.push_back(std::move(e));
        }
    }
    return out;
}

}  // namespace

namespace files {
void resetSearch() { gSearch = SearchState{}; }
}  // namespace files

bool findFirst(std::string_view pattern, uint8_t mask) {
    gSearch.matches.clear();
    gSearch.next = 0;
    files::Target target;
    if (files::resolve(pattern, target) != 0 || target.parts.empty()) return false;
    std::string part = target.parts.back();
    target.parts.pop_back();
    if (part.empty()) return false;
    std::vector<VolumeEntry> entries;
    if (target.volume->list(target.parts, entries) != 0) return false;
    std::vector<VolumeEntry> found = matching(entries, part, mask);
    if (found.empty()) return false;
    gSearch.matches = std::move(found);
    gSearch.next = 1;
    deliver(gSearch.matches[0]);
    return true;
}

void announceDirectory(std::string_view dosDir) {
    // Resolved as findFirst resolves the pattern of the listing to come.
    files::Target target;
    if (files::resolve(std::string(dosDir) + "*.*", target) != 0 || target.parts.empty()) return;
    target.parts.pop_back();
    if (auto* host = dynamic_cast<HostVolume*>(target.volume)) host->announce(std::move(target.parts));
}

void endReadAhead() { host::ReadAhead::stopAll(); }

bool findNext() {
    if (gSearch.next >= gSearch.matches.size()) return false;
    deliver(gSearch.matches[gSearch.next++]);
    return true;
}

const SearchEntry& foundEntry() { return gSearch.found; }

bool fileExists(std::string_view path) { return findFirst(path, kAttrAnyEntry); }

}  // namespace platform
