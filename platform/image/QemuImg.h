// QEMU's image tool, run for the two ways a session on a virtual machine's
// disk can be taken back as a whole: an internal snapshot of a qcow2 taken
// before the server opens it, and a new qcow2 overlay on top of the image
// that takes every write while the image itself is only read.
#pragma once

#include <string>

namespace platform::image {

// The name of the snapshot a session takes now: "torvenil-YYYYMMDD-HHMMSS"
// by the program's clock, with "-2", "-3" ... added while the image at path
// already holds one of that name. Takes the snapshot; false with problem
// set (without the file name) when it cannot be taken.
bool takeSnapshot(const std::string& path, std::string& name, std::string& problem);

// Deletes the snapshot name of the image at path; false with problem set.
bool deleteSnapshot(const std::string& path, const std::string& name, std::string& problem);

// Makes overlay (which the caller has just created, empty, so that no file
// is ever overwritten) a qcow2 whose backing file is original, read in the
// QEMU format backingFormat. False with problem set.
bool makeOverlay(const std::string& overlay, const std::string& original, const char* backingFormat,
                 std::string& problem);

// path as a shell word a user can paste: as it is when it holds only
// characters no shell treats specially, in single quotes otherwise.
std::string shellWord(const std::string& path);

// qemu reads "name:rest" as a protocol when no slash comes before the colon;
// an absolute path always has one.
std::string absoluteImagePath(const std::string& path);

}  // namespace platform::image

namespace platform::image::seams {

// Runs this program in place of qemu-img from now on ("" restores the
// real one), so that a test can see what a missing or failing tool gives.
// A setting of the whole process, as the libnbd file name is.
void setQemuImgProgram(const std::string& program);

}  // namespace platform::image::seams
