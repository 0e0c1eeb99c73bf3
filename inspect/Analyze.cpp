#include "inspect/Analyze.h"

// Not built yet: does nothing.
namespace inspect {
void runAnalyze() {}
}  // namespace inspect
