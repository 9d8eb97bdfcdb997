// Symbol export of the engine library.  Plug-ins are built with hidden
// visibility; everything they may call from the engine carries MURB_API.
#pragma once

#define MURB_API __attribute__((visibility("default")))
