#pragma once
// A JSON value's text written out in pieces: a large value goes to a file or
// into a bounded excerpt without its whole text ever being held.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::infra {

// Takes one piece of text; false stops the writer (the rest is not written).
using PutPiece = std::function<bool(std::string_view piece)>;

// The text json_dump(value, indent) gives, handed to `put` in order, in
// pieces of about 64 KiB, each of whole characters.
void dump_json_in_pieces(const Json& value, int indent, const PutPiece& put);
void dump_json_in_pieces(const OrderedJson& value, int indent, const PutPiece& put);
// The text json_dump(Json(text)) gives, in the same pieces, for a text held
// elsewhere than in a value.
void dump_json_string_in_pieces(std::string_view text, const PutPiece& put);

// The first `max_chars` characters (Unicode scalar values) of
// json_dump(value), or all of it; only that much is written.
std::string json_dump_prefix(const Json& value, std::size_t max_chars);

}  // namespace ostrel::infra
