// Junk files in TEMP and TEMPOR~1: counted for the overview, removed by remove/junk.
#pragma once

namespace discovery {

enum class JunkMode { count, remove };

void sweepJunk(JunkMode mode);

}  // namespace discovery
