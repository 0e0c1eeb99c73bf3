/*
 * Refuses every path: problem gets a line beginning with hostPath, and no volume results.
 */
#include "platform/ImageVolume.h"

namespace platform {

std::unique_ptr<Volume> openImageVolume(const std::string& hostPath, std::string& problem) {
    problem = hostPath + ": disk image drives are not supported yet";
    return nullptr;
}

}  // namespace platform
