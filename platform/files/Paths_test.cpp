/*
 * Checks the path parser and the mapping from host errno values to DOS error numbers. Each table
 * row is run through the function and compared with the expected result, and a failure prints the
 * row's path or errno. The tests work on values alone and open no file.
 */
#include "platform/files/Paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/base/HostErrors.h"
#include "platform/files/Files.h"

namespace platform::files {
namespace {

TEST(Paths, ParsesDrivesSeparatorsAndDots) {
    struct Case {
        const char* path;
        PathBase base;
        char drive;
        PathParts parts;
    };
    // In "C:\A\.\B\..\C" the dot is dropped and ".." takes back B, which leaves A and C; in
    // "C:\..\..\WIN" there is nothing to take back, so WIN stays at the root.
    const Case cases[] = {
        {"C:\\WINDOWS\\WIN.INI", PathBase::drive, 'C', {"WINDOWS", "WIN.INI"}},
        {"c:\\windows\\", PathBase::drive, 'C', {"windows", ""}},
        {"C:\\", PathBase::drive, 'C', {""}},
        {"C:", PathBase::drive, 'C', {""}},
        {"D:NAME.TXT", PathBase::drive, 'D', {"NAME.TXT"}},
        {"C:\\WINDOWS\\\\MEDIA", PathBase::drive, 'C', {"WINDOWS", "MEDIA"}},
        {"C:\\WINDOWS\\\\\\MEDIA\\*.*", PathBase::drive, 'C', {"WINDOWS", "MEDIA", "*.*"}},
        {"C:\\A\\.\\B\\..\\C", PathBase::drive, 'C', {"A", "C"}},
        {"C:\\..\\..\\WIN", PathBase::drive, 'C', {"WIN"}},
        {"C:\\A\\..", PathBase::drive, 'C', {""}},
        {"\\CONFIG.SYS", PathBase::currentDriveRoot, 0, {"CONFIG.SYS"}},
        {"torvenil.his", PathBase::workingDirectory, 0, {"torvenil.his"}},
        {"sounds\\ding.wav", PathBase::workingDirectory, 0, {"sounds", "ding.wav"}},
        {"..\\..\\etc\\passwd", PathBase::workingDirectory, 0, {"etc", "passwd"}},
        {"a/b", PathBase::workingDirectory, 0, {"a/b"}},  // '/' is no separator
        {"", PathBase::workingDirectory, 0, {""}},
    };
    for (const Case& c : cases) {
        DosPath p = parseDosPath(c.path);
        EXPECT_EQ(p.base, c.base) << c.path;
        // The letter is compared only for a drive base; the 0 in the other rows is a filler.
        if (c.base == PathBase::drive) {
            EXPECT_EQ(p.drive, c.drive) << c.path;
        }
        EXPECT_EQ(p.parts, c.parts) << c.path;
    }
}

TEST(Paths, ALongPathIsSplitWholeNeverCut) {
    std::string path = "C:\\" + std::string(70, 'A') + "\\LONGNAME.TXT";  // 86 characters
    DosPath p = parseDosPath(path);
    // Stops the test on a wrong count, since the lines below index both parts.
    ASSERT_EQ(p.parts.size(), 2u);
    EXPECT_EQ(p.parts[0], std::string(70, 'A'));
    EXPECT_EQ(p.parts[1], "LONGNAME.TXT");
}

TEST(HostErrors, MapToDosNumbers) {
    using seams::FileStep;
    struct Case {
        int hostErrno;
        FileStep kind;
        int dos;
    };
    // The step matters as well as the errno: EIO maps to kErrDiskRead for a read but to
    // kErrDiskWrite for a write or a close, where delayed output can still fail.
    const Case cases[] = {
        {ENOENT, FileStep::open, kErrFileNotFound},
        {ENOTDIR, FileStep::open, kErrPathNotFound},
        {EACCES, FileStep::open, kErrAccessDenied},
        {EPERM, FileStep::erase, kErrAccessDenied},
        {EROFS, FileStep::create, kErrAccessDenied},
        {EISDIR, FileStep::open, kErrAccessDenied},
        {EMFILE, FileStep::open, kErrTooManyOpenFiles},
        {ENFILE, FileStep::create, kErrTooManyOpenFiles},
        {ENOSPC, FileStep::write, kErrDiskWrite},
        {EDQUOT, FileStep::close, kErrDiskWrite},
        {EIO, FileStep::read, kErrDiskRead},
        {EIO, FileStep::write, kErrDiskWrite},
        {EIO, FileStep::close, kErrDiskWrite},
        {ELOOP, FileStep::open, kErrFileNotFound},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dosErrorFor(c.hostErrno, c.kind), c.dos) << "errno " << c.hostErrno;
    }
}

}  // namespace
}  // namespace platform::files
