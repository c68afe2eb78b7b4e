#pragma once
// The fixed texts of the system prompt's core: the identity and trust
// section, whose one variable line says whether chat responses are processed
// by a remote model, and the instruction sections. Each section is its
// heading, an empty line and its bullet lines, joined with single line feeds
// and with no line feed at the end. Constants of the program: nothing here
// depends on the user, the session or the turn.
#include <string>
#include <string_view>

namespace ostrel::capability {

std::string build_identity_and_trust_section(bool remote_model_processing);

// Full prompt only.
extern const std::string_view execution_rules_section;                // "## EXECUTION RULES"
// Minimal prompt only.
extern const std::string_view core_operating_contracts_section;       // "## CORE OPERATING CONTRACTS"
// Both prompts.
extern const std::string_view mission_discipline_section;             // "## MISSION DISCIPLINE"
extern const std::string_view office_artifact_workflow_section;       // "## Office artifact workflow"; holds "{managed_python_version}"
extern const std::string_view scheduler_execution_section;            // "## SCHEDULER EXECUTION"
// Full prompt only.
extern const std::string_view capability_expansion_and_mutation_section;  // "## CAPABILITY EXPANSION & MUTATION"
// Both prompts.
extern const std::string_view search_traceability_section;            // "## SEARCH TRACEABILITY"
extern const std::string_view renderable_markdown_section;            // "## RENDERABLE MARKDOWN"
extern const std::string_view language_policy_section;                // "## LANGUAGE POLICY"

}  // namespace ostrel::capability
