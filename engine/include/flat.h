// The engine's shared declarations in one include: the forward declarations
// and what every subsystem shares.
#pragma once

#include "flatcomn.h"
#include "flatforw.h"
