/*
 * Peels suffixes off the right end of the path, one per round, cutting the text after the last
 * colon only when a check accepts it.
 */
#include "platform/image/ImagePath.h"

#include <cctype>

namespace platform::image {
namespace {

// The partition number of a suffix body "pN" (without the colon), or 0.
int partitionSuffix(const std::string& body) {
    // At most two digits pass, so the number cannot exceed 99 or overflow.
    if (body.size() < 2 || body.size() > 3 || (body[0] != 'p' && body[0] != 'P')) return 0;
    int n = 0;
    for (size_t i = 1; i < body.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(body[i]))) return 0;
        n = n * 10 + (body[i] - '0');
    }
    // "p0" gives 0 too, which the caller takes as no suffix.
    return n;
}

bool isReadOnlySuffix(const std::string& body) {
    return body.size() == 2 && std::tolower(static_cast<unsigned char>(body[0])) == 'r' &&
           std::tolower(static_cast<unsigned char>(body[1])) == 'o';
}

}  // namespace

ImagePath splitImageSuffixes(const std::string& hostPath) {
    ImagePath out;
    out.file = hostPath;
    for (int round = 0; round < 2; ++round) {
        size_t colon = out.file.rfind(':');
        // A leading colon would leave no file name, so ":ro" stays whole.
        if (colon == std::string::npos || colon == 0) break;
        std::string body = out.file.substr(colon + 1);
        // A repeated kind ends the peeling: "a:ro:ro" gives the file "a:ro".
        if (isReadOnlySuffix(body) && !out.readOnly) {
            out.readOnly = true;
        } else if (int n = partitionSuffix(body); n > 0 && out.partition == 0) {
            out.partition = n;
        } else {
            break;
        }
        out.file.resize(colon);
    }
    return out;
}

}  // namespace platform::image
