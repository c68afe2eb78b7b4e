#pragma once
// The record the turn keeps of each finished tool call, appended to the
// session's continuity index by the step loop: the context packs' record.
#include "context_packs/context_packs.hpp"
