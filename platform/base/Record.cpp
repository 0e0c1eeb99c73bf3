#include "platform/base/Record.h"

namespace platform {

BaseRecord gBase;

}  // namespace platform
