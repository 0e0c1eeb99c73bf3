// The size of the selected Windows directory tree.
#pragma once

namespace discovery {

void measureSystemSize();

}  // namespace discovery
