// The windows name the fonts of the system they were drawn on. Where a font
// is missing here, a metric-compatible one stands in, so the texts fit their
// controls as they did there.
#pragma once

#include <QFont>

namespace plataforma {

inline void substituiFontes() {
  QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "Arial", "DejaVu Sans"});
  QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono"});
  QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans"});
}

}  // namespace plataforma
