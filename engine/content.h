#pragma once
// Designed content: the manifest read from JSON (engine/manifest.h), checked against what the code
// needs (engine/validate.h), the library that makes display objects of its symbols from the baked
// textures (engine/library.h), and what the game needs to know of its sounds (engine/wav.h).
#include "engine/library.h"
#include "engine/manifest.h"
#include "engine/validate.h"
#include "engine/wav.h"
