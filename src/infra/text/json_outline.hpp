#pragma once
// A JSON object in outline, for readers that need its members but only the
// shape of some of them: a stored chat read for its header and its number of
// messages, without building every message.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrel::infra {

// The text of the object with every array and object nested inside the
// values of the members named in `outlined` written empty ("[]", "{}"), the
// rest as it stands: an outlined array keeps one element per element, an
// outlined object one member per member, each of its own kind. None when
// JsonSubsetScanner is not sure the text is valid JSON nested at most
// `max_json_depth` levels, or the object has a key with an escape or a key
// given twice: the caller then parses the text whole, which gives the real
// answer or error. Meant for objects of a few members.
std::optional<std::string> json_object_outline(std::string_view text, std::span<const std::string_view> outlined);

}  // namespace ostrel::infra
