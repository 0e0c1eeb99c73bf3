// The I/O result discipline, the drive table, delete and rename.
#include "platform/files/Files.h"

#include "platform/base/Faults.h"
#include "platform/base/HostErrors.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Paths.h"

namespace platform::files {

FilesState gFiles;

namespace {

// The DOS number for a rename whose two paths lie on different volumes; moveFile is its one user
// here.
constexpr int kErrNotSameDevice = 17;

// Turns the base of a parsed path into the volume mounted for it, or nullptr when that place is
// empty. The pointer is borrowed: gFiles keeps the ownership. The drive letter must already be
// upper case, as it is the index: 'C' gives slot 2.
Volume* volumeOf(const DosPath& path) {
    switch (path.base) {
        case PathBase::drive:
            return gFiles.drives[static_cast<size_t>(path.drive - 'A')].get();
        case PathBase::currentDriveRoot:
            if (gFiles.currentDrive)
                return gFiles.drives[static_cast<size_t>(*gFiles.currentDrive - 'A')].get();
            return gFiles.working.get();
        case PathBase::workingDirectory:
            return gFiles.working.get();
    }
    return nullptr;
}

}  // namespace

void resetFiles() {
    // The installed folder has a reset of its own.
    std::unique_ptr<Volume> installed = std::move(gFiles.installed);
    // Destroys every mounted drive and the working volume, so a Volume pointer got from resolve
    // before this must not be used afterwards. The installed folder was moved out above, or it
    // would go with them.
    gFiles = FilesState{};
    gFiles.installed = std::move(installed);
    internal::resetIoResult();
    faults::resetSteps();
    files::resetSearch();
}

// Clears out first, so a path that is too long leaves a null volume and no parts. With an unmapped
// drive the parts are filled in all the same; callers go by the return value.
int resolve(std::string_view dosPath, Target& out) {
    out = Target{};
    // Too long for DOS: it names nothing, as a missing path does.
    if (dosPath.size() > kMaxDosPath) return kErrPathNotFound;
    DosPath path = parseDosPath(dosPath);
    out.volume = volumeOf(path);
    out.parts = std::move(path.parts);
    return out.volume ? 0 : kErrPathNotFound;
}

Volume* volumeNamedBy(std::string_view dosPath) {
    DosPath base;  // the base parseDosPath finds, nothing more
    if (dosPath.size() >= 2 && dosPath[1] == ':' &&
        ((dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z'))) {
        base.base = PathBase::drive;
        // Clearing bit 0x20 makes 'c' (0x63) into 'C' (0x43). The test above lets only letters
        // through, so the index in volumeOf stays within 0 to 25.
        base.drive = static_cast<char>(dosPath[0] & ~0x20);
    } else if (!dosPath.empty() && dosPath[0] == '\\') {
        base.base = PathBase::currentDriveRoot;
    }
    return volumeOf(base);
}

// letter must be 'A' to 'Z' in upper case, as it is the index. A volume already in the slot is
// destroyed, and nullptr empties the slot.
void mountDrive(char letter, std::unique_ptr<Volume> volume) {
    gFiles.drives[static_cast<size_t>(letter - 'A')] = std::move(volume);
}

void mountWorkingDirectory(std::unique_ptr<Volume> volume, std::optional<char> currentDrive) {
    gFiles.working = std::move(volume);
    gFiles.currentDrive = currentDrive;
}

// Goes from A to Z and ends with the working directory. The installed folder is not among them.
void forEachVolume(const std::function<void(Volume&)>& visit) {
    for (const std::unique_ptr<Volume>& drive : gFiles.drives) {
        if (drive) visit(*drive);
    }
    if (gFiles.working) visit(*gFiles.working);
}

void setCdromDrive(std::optional<char> letter) {
    gFiles.cdrom = letter;
}

std::optional<char> cdromDrive() {
    return gFiles.cdrom;
}

// A 0 is dropped, so callers can hand over whatever a volume returned: a step that succeeds never
// wipes out the number an earlier step left pending.
void fail(int dosError) {
    if (dosError == 0) return;
    internal::setStepResult(dosError);
}

// Neither counts a step nor calls fail, so a look at a file shifts no step numbers and leaves the
// pending result alone.
bool readFileIdentity(std::string_view path, FileIdentity& out) {
    files::Target target;
    if (files::resolve(path, target) != 0) return false;
    return target.volume->identify(target.parts, out) == 0;
}

std::string diskIdentity(std::string_view path) {
    Volume* volume = files::volumeNamedBy(path);
    return volume != nullptr ? volume->diskIdentity() : std::string();
}

bool longNameFree(std::string_view path, const FileIdentity& identity) {
    files::Target target;
    if (identity.longName.empty() || files::resolve(path, target) != 0) return false;
    return target.volume->longNameFree(target.parts, identity.longName);
}

void eraseFile(std::string_view path) {
    // The step is counted before the path is resolved, so a bad path counts too, and an injected
    // failure returns before any volume is touched.
    if (int injected = files::beginStep(seams::FileStep::erase)) {
        files::fail(dosErrorFor(injected, seams::FileStep::erase));
        return;
    }
    files::Target target;
    if (int err = files::resolve(path, target)) return files::fail(err);
    files::fail(target.volume->remove(target.parts));
}

void syncFile(std::string_view path) {
    if (int injected = files::beginStep(seams::FileStep::sync)) {
        files::fail(dosErrorFor(injected, seams::FileStep::sync));
        return;
    }
    files::Target target;
    if (int err = files::resolve(path, target)) return files::fail(err);
    files::fail(target.volume->sync(target.parts));
}

namespace {

// The common body of renameFile and replaceFile. Both count as one step of the rename kind; they
// differ only in the volume call at the end.
void moveFile(std::string_view from, std::string_view to, bool replacing) {
    if (int injected = files::beginStep(seams::FileStep::rename)) {
        files::fail(dosErrorFor(injected, seams::FileStep::rename));
        return;
    }
    files::Target source, destination;
    if (int err = files::resolve(from, source)) return files::fail(err);
    if (int err = files::resolve(to, destination)) return files::fail(err);
    // Compares the mounted Volume objects, not the disks beneath: a working directory and the
    // drive that also reaches it are two volumes, so a rename from one to the other ends with 17.
    if (source.volume != destination.volume) return files::fail(kErrNotSameDevice);
    Volume& volume = *source.volume;
    files::fail(replacing ? volume.replace(source.parts, destination.parts)
                          : volume.rename(source.parts, destination.parts));
}

}  // namespace

void renameFile(std::string_view from, std::string_view to) {
    moveFile(from, to, false);
}

void replaceFile(std::string_view from, std::string_view to) {
    moveFile(from, to, true);
}

}  // namespace platform::files
