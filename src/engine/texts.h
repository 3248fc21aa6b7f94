// The replacement engine's program texts, in code page 866.
#pragma once

#include "base/cp866.h"

namespace tev::texts {

// A rule's resume offset ran past the end of the input.
inline constexpr Cp866Text kMarkerPastEnd{"Маркер вышел за пределы файла"};

}  // namespace tev::texts
