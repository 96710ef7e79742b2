#pragma once

// Windows only, plain C++ (compile-checked without Qt).

#include <cstdint>
#include <string>

namespace vrx {

// The system's text for a Windows error code, in UTF-8 and without the trailing line break; "Windows error %1"
// (the code in decimal) when the system has none.
std::string windowsErrorText(std::uint32_t code);

} // namespace vrx
