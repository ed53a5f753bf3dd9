// A core header that reaches up into the runner: the layer check refuses it.
#pragma once

#include "engine/core/engine.h"
#include "engine/runner/node_runner.h"
