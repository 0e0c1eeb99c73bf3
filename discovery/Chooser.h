// Fixes SelectedSystemDir: the one known installation, or the user's choice.
#pragma once

namespace discovery {

// At most this many SystemList lines are offered by the chooser.
constexpr int kChooserEntries = 26;

// Sets SelectedSystemDir from installationCount and torvenil.os.
void resolveSelectedSystem();
// The full-screen chooser; returns with only the banner and its rule shown.
void chooseSystem();

}  // namespace discovery
