#include "shell/CopyBuffer.h"

#include "common/State.h"
#include "platform/base/Heap.h"

namespace shell {

void takeCopyBuffer(uint16_t size) {
    state::CopyBuffer& buffer = state::gShell.copyBuffer;
    // A heap too small for even this block still gets one: the copies must
    // work. It is then not charged, so releasing it must not free anything.
    buffer.charged = platform::heapTake(size);
    buffer.bytes.assign(size, 0);
    buffer.size = size;
}

void releaseCopyBuffer() {
    state::CopyBuffer& buffer = state::gShell.copyBuffer;
    if (buffer.charged) platform::heapRelease(buffer.size);
    buffer = state::CopyBuffer{};
}

}  // namespace shell
