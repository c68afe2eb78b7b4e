#pragma once
// Small helpers over pugixml for the parts of Office packages: parse a part,
// compare element names without their namespace prefix, find relationship
// targets, gather the text of an element.
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace ostrel::tools {

// Parses an XML part; the error names the part and pugixml's reason.
std::expected<std::unique_ptr<pugi::xml_document>, std::string> parse_office_xml(const std::string& text,
                                                                                std::string_view part_name);

// The element's name without its namespace prefix ("x:sheet" -> "sheet").
std::string_view local_name(const pugi::xml_node& node);

// The first child / the attribute with that local name.
pugi::xml_node child_named(const pugi::xml_node& node, std::string_view name);
pugi::xml_attribute attribute_named(const pugi::xml_node& node, std::string_view name);

// The relationship id of an element: its prefixed "id" attribute ("r:id"),
// never a plain "id".
std::string_view relationship_id(const pugi::xml_node& node);

// The relationship ids of a ".rels" part mapped to their targets, each made a
// package path against `base_folder` ("xl/", "ppt/slides/"): "/x/y" is taken
// from the package root, "../" steps up. External targets are left out.
std::map<std::string, std::string> read_relationships(const std::string& rels_text, std::string_view base_folder);

// The folder part of a package path, with its trailing "/" ("ppt/slides/slide1.xml" -> "ppt/slides/").
std::string package_folder(std::string_view part_name);
// The ".rels" part of a part ("ppt/slides/slide1.xml" -> "ppt/slides/_rels/slide1.xml.rels").
std::string relationships_part(std::string_view part_name);

}  // namespace ostrel::tools
