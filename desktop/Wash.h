// wash: resets wallpaper and pattern in WIN.INI.
#pragma once

namespace desktop {

void washDesktop();

}  // namespace desktop
