#include "tools/images/generated_visual_skip.hpp"

#include <algorithm>
#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools::images {
namespace {

// Phrases that ask for a visual check of a rendering (English, Chinese, Japanese).
constexpr std::array<std::string_view, 49> kVisualInspectionPhrases{
    "visual inspection",
    "visually inspect",
    "inspect the rendering",
    "inspect rendering",
    "inspect the layout",
    "layout issue",
    "layout issues",
    "rendering issue",
    "rendering issues",
    "readability",
    "label overlap",
    "legend overlap",
    "axis label",
    "cropped",
    "truncated",
    "cut off",
    "misaligned",
    "spacing",
    "blurry",
    "blurred",
    "artifacting",
    "render qa",
    "render quality",
    "视觉检查",
    "视觉审阅",
    "视觉核查",
    "视觉确认",
    "渲染检查",
    "渲染审阅",
    "布局检查",
    "排版检查",
    "重叠",
    "遮挡",
    "截断",
    "裁切",
    "裁剪",
    "模糊",
    "清晰度",
    "图例",
    "坐标轴",
    "标签是否",
    "标签重叠",
    "版式",
    "レイアウト",
    "レンダリング",
    "視覚的",
    "重なり",
    "切れて",
    "ぼやけ",
};

constexpr std::string_view kSkipAnalysis =
    "Session-generated visuals should be summarized from source data or script outputs, and shown inline by "
    "default. Use images.analyze only when the user explicitly asks for visual inspection of rendering, layout, or "
    "readability.";

}  // namespace

bool should_skip_generated_visual_analysis(const std::vector<ResolvedAnalyzeImageItem>& items,
                                           std::string_view instruction) {
  if (items.empty()) return false;
  for (const auto& item : items)
    if (item.asset.origin_kind != "generated") return false;
  std::string_view trimmed = infra::trim_whitespace(instruction);
  if (trimmed.empty()) return true;
  std::string lowered = infra::ascii_lowercase(trimmed);
  return std::none_of(kVisualInspectionPhrases.begin(), kVisualInspectionPhrases.end(),
                      [&](std::string_view phrase) { return lowered.find(phrase) != std::string::npos; });
}

infra::Json build_generated_visual_skip_result(const std::vector<ResolvedAnalyzeImageItem>& items) {
  infra::Json listed = infra::Json::array();
  infra::Json refs = infra::Json::array();
  for (const auto& item : items) {
    listed.push_back(build_prepared_image_item_value(item.prepared_item));
    if (item.prepared_item.image_ref) refs.push_back(*item.prepared_item.image_ref);
  }
  infra::Json result = infra::Json::object();
  result["action"] = "analyze";
  result["status"] = "skipped";
  result["images_analyzed"] = 0;
  result["analysis"] = kSkipAnalysis;
  result["warnings"] = infra::Json::array({kSkipAnalysis});
  result["follow_up"] =
      "Show the generated visual inline, or reuse the same @image refs with a render-focused instruction if visual "
      "QA is explicitly requested.";
  result["skip_reason"] = "generated_visual_requires_explicit_visual_inspection";
  result["items"] = std::move(listed);
  result["image_refs"] = std::move(refs);
  return result;
}

}  // namespace ostrel::tools::images
