// Fixes SelectedSystemDir: the one known installation, or the user's choice.
#pragma once

namespace discovery {

void resolveSelectedSystem();
void chooseSystem();

}  // namespace discovery
