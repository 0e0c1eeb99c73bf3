// The directory search: one snapshot of the matching entries per findFirst,
// one shared result record.
#include <utility>

#include "platform/base/Faults.h"
#include "platform/base/HostErrors.h"
#include "platform/base/Internal.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Files.h"
#include "platform/names/CodePage.h"
#include "platform/names/ShortNames.h"

namespace platform::files {

namespace {

// Entries of a listing whose room the next search may take over.
constexpr size_t kKeptListingRoom = 1024;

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
    gFiles.search.found.name = e.name;
    gFiles.search.found.attr = e.attr;
    gFiles.search.found.size = static_cast<int32_t>(static_cast<uint32_t>(e.size & 0xFFFFFFFF));
    gFiles.search.found.sizeWide = e.size;
    gFiles.search.found.time = e.time;
}

// Moves the entries that keep() admits to the front of entries, in order,
// and drops the rest; when none is admitted, entries is left untouched.
template <typename Keep>
void keepOnly(std::vector<VolumeEntry>& entries, Keep keep) {
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!keep(entries[i])) continue;
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    if (kept > 0) entries.resize(kept);
}

bool longNameMatches(const VolumeEntry& e, const std::string& upper, uint8_t mask) {
    return !e.longName.empty() && maskAdmits(e.attr, mask) &&
           names::dosUpper(e.longName.str()) == upper;
}

bool allWild(const std::string& pattern11) {
    return pattern11.find_first_not_of('?') == std::string::npos;
}

// Narrows entries to those a search's last component names, in place: a
// directory's listing is searched entry by entry, so nothing is copied. A
// name without wildcards names an entry by its 8.3 name, or else by its
// long (host) name. Returns false when none matches.
bool narrowToMatches(std::vector<VolumeEntry>& entries, const std::string& part, uint8_t mask) {
    bool wild = names::hasWildcards(part);
    std::string pattern11 = names::elevenCharForm(part);
    bool shortForm = wild || names::isShortName(part);
    bool found = false;
    auto note = [&found](bool match) {
        found = found || match;
        return match;
    };
    if (shortForm && allWild(pattern11)) {
        // Every 11-character form matches "*.*": only the mask decides.
        keepOnly(entries, [&](const VolumeEntry& e) { return note(maskAdmits(e.attr, mask)); });
    } else if (shortForm) {
        keepOnly(entries, [&](const VolumeEntry& e) {
            if (!maskAdmits(e.attr, mask)) return false;
            char name11[11];
            names::elevenCharFormInto(e.name, name11);
            return note(names::matchesEleven(pattern11, std::string_view(name11, 11)));
        });
    }
    if (found || wild) return found;
    std::string upper = names::dosUpper(part);
    keepOnly(entries, [&](const VolumeEntry& e) { return note(longNameMatches(e, upper, mask)); });
    return found;
}

// The entries whose names narrowToMatches could keep, whatever their
// attribute bytes, or none for a pattern that every name matches.
Volume::EntryFilter nameCandidates(const std::string& part) {
    bool wild = names::hasWildcards(part);
    std::string pattern11 = names::elevenCharForm(part);
    if (wild && allWild(pattern11)) return nullptr;
    bool shortForm = wild || names::isShortName(part);
    std::string upper = wild ? std::string() : names::dosUpper(part);
    auto longMatches = [upper](const VolumeEntry& e) {
        return !e.longName.empty() && names::dosUpper(e.longName.str()) == upper;
    };
    return [=](const VolumeEntry& e) {
        // The first character settles most names: it is the first of the
        // 11-character form unless the base is empty or a wildcard.
        bool firstSettles = shortForm && pattern11[0] != '?' && !e.name.empty() &&
                            e.name[0] != '.' && e.name[0] != '*';
        if (firstSettles && names::dosUpper(e.name[0]) != pattern11[0]) {
            return !wild && longMatches(e);
        }
        if (shortForm) {
            char name11[11];
            names::elevenCharFormInto(e.name, name11);
            if (names::matchesEleven(pattern11, std::string_view(name11, 11))) return true;
        }
        return !wild && longMatches(e);
    };
}

// The entries narrowToMatches could keep by either name, or none for a
// pattern that every name matches: a volume cuts its listing down to them
// before copying it for the search.
Volume::EntryFilter candidates(const Volume::EntryFilter& byName, uint8_t mask) {
    if (!byName) return nullptr;
    return [byName, mask](const VolumeEntry& e) { return maskAdmits(e.attr, mask) && byName(e); };
}

}  // namespace

void resetSearch() {
    gFiles.search = SearchState{};
}

bool findFirst(std::string_view pattern, uint8_t mask, SearchReads reads) {
    internal::chargeListing();
    gFiles.search.matches.clear();
    gFiles.search.next = 0;
    gFiles.search.folder.reset();
    gFiles.search.error = 0;
    files::Target target;
    if (files::resolve(pattern, target) != 0 || target.parts.empty()) return false;
    if (int injected = faults::countStep(seams::FileStep::search)) {
        gFiles.search.error = dosErrorFor(injected, seams::FileStep::search);
        return false;
    }
    std::string part = target.parts.back();
    target.parts.pop_back();
    if (part.empty()) return false;
    // The last search's vector is reused: its room fits the next listing.
    // A wide folder's room is given back instead, so that one wide listing
    // does not hold its memory for the rest of a walk.
    std::vector<VolumeEntry> entries;
    if (gFiles.search.matches.capacity() <= kKeptListingRoom) {
        entries.swap(gFiles.search.matches);
    } else {
        std::vector<VolumeEntry>().swap(gFiles.search.matches);
    }
    FolderKey key;
    // The mask sorts files by their attribute bytes unless it admits every kind.
    constexpr uint8_t kEveryKind = kAttrHidden | kAttrSystem | kAttrDirectory;
    if ((mask & kEveryKind) != kEveryKind) reads = SearchReads::everything;
    Volume::EntryFilter byName = nameCandidates(part);
    Volume::EntryFilter keep = candidates(byName, mask);
    // A search for "*.*" (no filter) never matches by long name.
    Volume::ListRequest request{.dir = target.parts,
                                .byName = byName ? &byName : nullptr,
                                .keep = keep ? &keep : nullptr,
                                .reads = reads,
                                .readsLongNames = keep != nullptr,
                                .key = &key};
    int rc = target.volume->list(request, entries);
    if (rc != 0) {
        gFiles.search.error = rc;
        return false;
    }
    if (!narrowToMatches(entries, part, mask)) return false;
    if (key.known) {
        uint64_t volume = key.global ? 0 : reinterpret_cast<uintptr_t>(target.volume);
        gFiles.search.folder = FolderIdentity{volume, key.device, key.node};
    }
    gFiles.search.matches = std::move(entries);
    gFiles.search.next = 1;
    deliver(gFiles.search.matches[0]);
    return true;
}

void announceDirectory(std::string_view dosDir, SearchReads reads) {
    // Resolved as findFirst resolves the pattern of the listing to come.
    files::Target target;
    if (files::resolve(std::string(dosDir) + "*.*", target) != 0 || target.parts.empty()) return;
    target.parts.pop_back();
    target.volume->willList(target.parts, reads);
}

void beginReadAhead() {
    files::forEachVolume([](Volume& volume) { volume.walkBegins(); });
}

void endReadAhead() {
    files::forEachVolume([](Volume& volume) { volume.walkEnds(); });
}

bool findNext() {
    if (gFiles.search.next >= gFiles.search.matches.size()) return false;
    deliver(gFiles.search.matches[gFiles.search.next++]);
    return true;
}

std::optional<FolderIdentity> searchedFolder() {
    return gFiles.search.folder;
}

const SearchEntry& foundEntry() {
    return gFiles.search.found;
}

bool fileExists(std::string_view path) {
    return findFirst(path, kAttrAnyEntry);
}

bool fileExistsChecked(std::string_view path) {
    if (findFirst(path, kAttrAnyEntry)) return true;
    int error = gFiles.search.error;
    if (error == 0 || error == kErrFileNotFound || error == kErrPathNotFound) return false;
    // The failure's place names the search, which is no numbered file step.
    int latestKind = gBase.steps.latestKind;
    gBase.steps.latestKind = static_cast<int>(seams::FileStep::search) + 1;
    files::fail(error);
    gBase.steps.latestKind = latestKind;
    return false;
}

}  // namespace platform::files
