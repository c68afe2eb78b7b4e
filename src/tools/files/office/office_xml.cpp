/*
 * Parses the XML parts of an Office package and resolves the links between them. Names are
 * compared by what follows the colon, so a part reads the same whatever prefix it binds to a
 * namespace. A caller parses a part, derives the name of its ".rels" part, and passes that text
 * with the part's folder to get a map from relationship id to package path. Lookups that find
 * nothing give null pugixml handles or empty views, so calls can be chained without a check after
 * each step.
 */
#include "tools/files/office/office_xml.hpp"

#include <vector>

#include <fmt/core.h>

namespace ostrel::tools {

std::expected<std::unique_ptr<pugi::xml_document>, std::string> parse_office_xml(const std::string& text,
                                                                                std::string_view part_name) {
  auto document = std::make_unique<pugi::xml_document>();
  // load_buffer works on its own copy, so the document stays usable after `text` is gone.
  pugi::xml_parse_result parsed = document->load_buffer(text.data(), text.size(), pugi::parse_default,
                                                        pugi::encoding_utf8);
  if (!parsed) {
    return std::unexpected(
        fmt::format("cannot parse {}: {} at offset {}", part_name, parsed.description(), parsed.offset));
  }
  return document;
}

// The view points into the document's memory and must not outlive it.
std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child_named(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element && local_name(child) == name) return child;
  }
  return {};
}

pugi::xml_attribute attribute_named(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute attribute : node.attributes()) {
    std::string_view full = attribute.name();
    auto colon = full.find(':');
    if ((colon == std::string_view::npos ? full : full.substr(colon + 1)) == name) return attribute;
  }
  return {};
}

// A slide list entry can carry both id="256" and r:id="rId2"; requiring a colon skips the first,
// which attribute_named could return.
std::string_view relationship_id(const pugi::xml_node& node) {
  for (pugi::xml_attribute attribute : node.attributes()) {
    std::string_view full = attribute.name();
    auto colon = full.find(':');
    if (colon != std::string_view::npos && full.substr(colon + 1) == "id") return attribute.value();
  }
  return {};
}

namespace {

// "ppt/slides/" with "../media/image1.png" stacks ppt and slides, drops slides at "..", then adds
// the rest: "ppt/media/image1.png".
std::string join_package_path(std::string_view base_folder, std::string_view target) {
  if (target.starts_with('/')) return std::string(target.substr(1));
  std::vector<std::string> parts;
  auto push_segments = [&](std::string_view text) {
    while (!text.empty()) {
      auto slash = text.find('/');
      std::string_view part = text.substr(0, slash);
      if (part == "..") {
        // A ".." at the package root has nothing to drop and is ignored.
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.emplace_back(part);
      }
      if (slash == std::string_view::npos) break;
      text.remove_prefix(slash + 1);
    }
  };
  push_segments(base_folder);
  push_segments(target);
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

}  // namespace

std::map<std::string, std::string> read_relationships(const std::string& rels_text, std::string_view base_folder) {
  std::map<std::string, std::string> targets;
  auto document = parse_office_xml(rels_text, "relationships");
  // Unparsable relationships read as none; callers see the failure as ids without a target.
  if (!document) return targets;
  for (pugi::xml_node relationship : (*document)->document_element().children()) {
    if (local_name(relationship) != "Relationship") continue;
    if (std::string_view(relationship.attribute("TargetMode").value()) == "External") continue;
    // A repeated Id keeps its last target.
    targets[relationship.attribute("Id").value()] =
        join_package_path(base_folder, relationship.attribute("Target").value());
  }
  return targets;
}

std::string package_folder(std::string_view part_name) {
  auto slash = part_name.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part_name.substr(0, slash + 1));
}

std::string relationships_part(std::string_view part_name) {
  auto slash = part_name.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view() : part_name.substr(0, slash + 1);
  std::string_view file = slash == std::string_view::npos ? part_name : part_name.substr(slash + 1);
  return fmt::format("{}_rels/{}.rels", folder, file);
}

}  // namespace ostrel::tools
