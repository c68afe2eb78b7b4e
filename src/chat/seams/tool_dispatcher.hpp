#pragma once
// The turn reaches the tool dispatcher through this header.
#include "chat/tool_dispatch/tool_dispatcher.hpp"
