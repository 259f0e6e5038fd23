// The windows name the fonts of the system they were drawn on. Where a font
// is missing here, another stands in: for "Arial" and "Courier New" one of
// the same metrics; for "MS Sans Serif", a face narrower than Arial, the one
// whose widths come closest to it (no free face has its metrics), so the
// texts fit their controls as they did there.
#pragma once

#include <QFont>

namespace platform {

inline void substituiFontes() {
  QFont::insertSubstitutions("MS Sans Serif",
                             {"Liberation Sans Narrow", "Liberation Sans", "Arial", "DejaVu Sans"});
  QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono"});
  QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans"});
}

}  // namespace platform
