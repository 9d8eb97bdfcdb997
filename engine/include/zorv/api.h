// Symbol export of the engine library.  Plug-ins are built with hidden
// visibility; everything they may call from the engine carries MURB_API.
#pragma once

#define MURB_API __attribute__((visibility("default")))

// A thread-local of the engine that plug-ins read or write on every packet.
// The engine library is linked into every program at start, never loaded
// with dlopen, so its thread-locals sit in the static TLS block and a
// plug-in reaches them at a fixed offset from the thread pointer rather
// than through a call per access.  Those read per packet are declared
// `constinit` as well: they are initialised with constants, so no access
// asks for a dynamic initialisation first.
#define MURB_ENGINE_TLS __attribute__((tls_model("initial-exec")))
