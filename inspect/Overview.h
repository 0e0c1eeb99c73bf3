// The system overview of start-up and refresh.
#pragma once

namespace inspect {

void printSystemOverview();

}  // namespace inspect
