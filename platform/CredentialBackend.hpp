#pragma once

// Plain C++ only: the Windows implementation includes this header and is compile-checked without Qt.

#include <core/CredentialBackend.hpp>

namespace vrx {

// The store of the system the module runs on, alive until the process (or the module) ends. One implementation
// per system; the module hands it to the credential functions at load (PlatformServices.hpp), and core never
// reaches it any other way.
CredentialBackend &platformCredentialBackend();

} // namespace vrx
