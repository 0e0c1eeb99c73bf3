// The analyze command: config.sys lines and single folder entries.
#pragma once

namespace inspect {

void runAnalyze();

}  // namespace inspect
