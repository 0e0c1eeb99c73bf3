// The spelling of an image drive's PATH: the image file, then optional
// suffixes ":pN" (partition N as DOS numbers them: 1 to 4 the primary
// entries, 5 onwards the logical drives of the extended chain) and ":ro"
// (read-only), in either order and either case: "disk.img:p5:ro".
#pragma once

#include <string>

namespace platform::image {

struct ImagePath {
    std::string file;   // host path of the image file
    int partition = 0;  // 0: the first FAT partition (or the bare volume)
    bool readOnly = false;
};

// Peels the documented suffixes off the end of hostPath. Text that does not
// spell a suffix stays part of the file name.
ImagePath splitImageSuffixes(const std::string& hostPath);

}  // namespace platform::image
