#pragma once
// The declined-approval payload and its recogniser, as the turn loop sees
// them; they live with the approval gate.
#include "chat/tool_mutation/approval_gate.hpp"
