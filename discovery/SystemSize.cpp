/*
 * Adds up the sizes of the entries in the selected Windows directory tree and prints the total
 * after " System size ". The work is done in the steps handed to walkTree, which share one running
 * total. When notes are wanted, the same walk also fills them: the step at the start of a
 * directory finds out what the directory is, and the entry steps then rely on that answer until
 * the next directory.
 */
#include "discovery/SystemSize.h"

#include "common/Numbers.h"
#include "common/State.h"
#include "discovery/TreeWalk.h"
#include "platform/console/Console.h"

namespace discovery {

namespace console = platform::console;

namespace {

// The noting steps: which noted folder and which junk tree the directory
// being listed is, found once per directory.
struct Noting {
    // Null when the size alone is wanted; the noting steps are then not installed, so no method
    // here runs.
    SizeWalkNotes* notes;
    std::string root;
    SizeWalkNotes::Folder* folder = nullptr;
    int tree = -1;

    SizeWalkNotes::Folder* folderAt(const std::string& path) {
        if (path.size() <= root.size() || !path.starts_with(root)) return nullptr;
        std::string_view rest = std::string_view(path).substr(root.size());
        for (SizeWalkNotes::Folder& f : notes->folders) {
            if (rest.size() == f.name.size() + 1 && rest.starts_with(f.name) &&
                rest.back() == '\\') {
                return &f;
            }
        }
        return nullptr;
    }

    // Must run before the directory's first entry, because the entry steps use folder and tree
    // without looking at the path again.
    void begin(const std::string& path) {
        folder = folderAt(path);
        if (folder) folder->listed = true;
        tree = junkTreeOf(notes->junk, path);
        if (tree >= 0) noteJunkFolder(notes->junk, tree, path);
    }

    // The folder's entries were not visited under this path, so listed goes back to false and its
    // reader knows to list it separately. Clearing folder and tree keeps the previous directory's
    // values from being used.
    void skip(const std::string& path) {
        folder = nullptr;
        if (SizeWalkNotes::Folder* f = folderAt(path)) f->listed = false;
        tree = junkTreeOf(notes->junk, path);
        if (tree >= 0) noteJunkLeftOut(notes->junk, tree);
        tree = -1;
    }
};

void measure(SizeWalkNotes* notes) {
    // 64 bits: a Windows directory above 2 GiB is shown right, not wrapped.
    int64_t sizeTotal = 0;
    std::string root = state::systemPath("\\");
    WalkSteps steps;
    steps.reads = platform::SearchReads::sizes;
    steps.admitSubdirectory = [](const platform::SearchEntry&, const std::string&) {
        return memoryTestOfSizeWalks();
    };
    steps.visitEntry = [&sizeTotal](const platform::SearchEntry& entry, const std::string&) {
        sizeTotal += entry.sizeWide;
    };
    steps.afterDirectory = [&sizeTotal](bool anotherQueued) {
        // Progress appears only while another directory waits, so a tree of one folder shows none
        // and the last folder's total appears only in the final line.
        if (anotherQueued) {
            console::writeProgress("\r found " + std::to_string(sizeTotal) + "bytes");
        }
        return WalkFlow::carryOn;
    };
    Noting noting{notes, root};
    if (notes) {
        // The junk count reads attribute bytes, which the size alone does not
        // need: only the junk trees' folders are listed with them.
        steps.readsOf = [notes](const std::string& path) {
            return junkTreeOf(notes->junk, path) >= 0 ? platform::SearchReads::everything
                                                      : platform::SearchReads::sizes;
        };
        steps.beginDirectory = [&noting](const std::string& path) { noting.begin(path); };
        steps.skipListed = [&noting](const std::string& path) { noting.skip(path); };
        // Replaces the plain step set above, so it has to repeat the memory test. The junk note
        // comes first because that test may end the program.
        steps.admitSubdirectory = [&noting](const platform::SearchEntry& entry,
                                            const std::string& current) {
            if (noting.tree >= 0)
                noteJunkSubdirectory(noting.notes->junk, noting.tree, current, entry);
            return memoryTestOfSizeWalks();
        };
        steps.visitEntry = [&sizeTotal, &noting](const platform::SearchEntry& entry,
                                                 const std::string& current) {
            sizeTotal += entry.sizeWide;
            if (noting.folder) noting.folder->visit(entry);
            if (noting.tree >= 0) noteJunkEntry(noting.notes->junk, noting.tree, current, entry);
        };
    }
    walkTree(root, steps);
    // Blanks the progress line, so that no end of a longer progress text remains behind the
    // shorter result.
    console::write("\r" + std::string(67, ' '));
    console::flush();
    console::write("\r");
    console::flush();
    console::write(" System size ");
    console::flush();
    console::writeLine(formatSystemSize(sizeTotal));
}

}  // namespace

std::string formatSystemSize(int64_t total) {
    return numbers::sizeText(total, numbers::UnitStep::atUnit);
}

void measureSystemSize() {
    measure(nullptr);
}

void measureSystemSize(SizeWalkNotes& notes) {
    measure(&notes);
}

}  // namespace discovery
