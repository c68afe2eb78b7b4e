#include "chat/builtin_turn_features.hpp"

#include "chat/evidence/cited_count_turn_feature.hpp"
#include "chat/images/image_intent_turn_feature.hpp"
#include "chat/mcp/mcp_turn_feature.hpp"
#include "chat/report/report_turn_feature.hpp"
#include "chat/result_annotations/result_annotations_turn_feature.hpp"
#include "chat/skills/skills_turn_feature.hpp"

namespace ostrel::chat {

// Skills come before MCP: a rewritten skills call is what the MCP alias
// resolution reads. MCP comes before the result annotations: the summary is of
// the enriched result.
TurnFeatures builtin_turn_features() {
  TurnFeatures features;
  features.push_back(skills_turn_feature());
  features.push_back(mcp_turn_feature());
  features.push_back(result_annotations_turn_feature());
  features.push_back(cited_count_turn_feature());
  features.push_back(image_intent_turn_feature());
  features.push_back(report_turn_feature());
  return features;
}

}  // namespace ostrel::chat
