/*
 * Builds the text of a TypeScript module of zod schemas. While a record's fields are visited, its
 * schema name stays on open_ and add_line gathers the lines; then declare() stores the schema, and
 * text() puts the imports, the shared helpers and the schemas together.
 */
#include "infra/records/record_zod.hpp"

#include <cctype>

#include "infra/records/record_typescript.hpp"

namespace ostrel::infra {

// Looks for an open schema's name as a whole word: with NodeSchema open, z.array(NodeSchema)
// matches and TreeNodeSchema does not.
bool ZodSchemas::Fields::names_open_record(const std::string& schema) const {
  for (const std::string& open : all_.open_) {
    // The search goes on one character past a rejected hit, so a longer name earlier in the text
    // cannot hide a whole match after it.
    for (std::size_t at = schema.find(open); at != std::string::npos; at = schema.find(open, at + 1)) {
      const std::size_t end = at + open.size();
      // The cast is needed because std::isalnum is undefined for a negative char.
      const bool starts = at == 0 || !(std::isalnum(static_cast<unsigned char>(schema[at - 1])) || schema[at - 1] == '_');
      const bool ends = end == schema.size() || !(std::isalnum(static_cast<unsigned char>(schema[end])) || schema[end] == '_');
      if (starts && ends) return true;
    }
  }
  return false;
}

std::string ZodSchemas::Fields::default_text(const OrderedJson& value) {
  // JSON text is also a valid TypeScript expression, so it can stand as an argument in the schema
  // call.
  return json_dump(value);
}

void ZodSchemas::Fields::add_line(std::string_view key, const std::string& schema) {
  if (names_open_record(schema)) {
    // Declared before the schema it names exists: read when a value is checked.
    lines_ += "  get " + typescript_literal(key) + "() {\n    return " + schema + ";\n  },\n";
    return;
  }
  lines_ += "  " + typescript_literal(key) + ": " + schema + ",\n";
}

// The annotation uses the interface of the same name, so the name is kept for the type import in
// text(). It also gives a schema that refers to itself a stated type, which TypeScript could not
// infer.
void ZodSchemas::declare(const std::string& name, const std::string& fields) {
  names_.push_back(name);
  // Built when a value is first checked: the page's start does not pay for the
  // checks of answers it has not had yet.
  declarations_.push_back("export const " + name + "Schema: z.ZodMiniType<" + name + "> = z.lazy(() => z.object({\n" +
                          fields + "}));\n");
}

// Enumerations are spelled out at each use, as in z.enum(['on', 'off']), and need no declaration
// or claimed name.
std::string ZodSchemas::enum_schema(std::span<const std::string_view> spellings) {
  std::string text = "z.enum([";
  for (std::size_t i = 0; i < spellings.size(); ++i) text += (i == 0 ? "" : ", ") + typescript_literal(spellings[i]);
  return text + "])";
}

std::expected<std::string, std::string> ZodSchemas::text(std::string_view types_module) const {
  if (!claimed_.error().empty()) return std::unexpected(claimed_.error());
  std::string text = "import * as z from 'zod/mini';\n";
  // Without records there is no type to import, so the line is left out.
  if (!names_.empty()) {
    text += "import type {";
    for (std::size_t i = 0; i < names_.size(); ++i) text += (i == 0 ? " " : ", ") + names_[i];
    text += " } from " + typescript_literal(types_module) + ";\n";
  }
  text +=
      "\n"
      "/** An unsigned integer. */\n"
      "export const count = z.number().check(z.int(), z.nonnegative());\n"
      "/** A signed integer. */\n"
      "export const integer = z.number().check(z.int());\n"
      "\n"
      "/** A key the core leaves out when it holds nothing; null reads as left out, as the core's own reader takes it. */\n"
      "export function leftOut<T>(schema: z.ZodMiniType<T>) {\n"
      "  return z.optional(z.pipe(z.nullable(schema), z.transform((value: T | null) => value ?? undefined)));\n"
      "}\n"
      "\n"
      "/** A key the core writes as null when it holds nothing; left out reads as null, as the core's own reader takes it. */\n"
      "export function nullWhenLeftOut<T>(schema: z.ZodMiniType<T>) {\n"
      "  return z.pipe(z.optional(z.nullable(schema)), z.transform((value: T | null | undefined) => value ?? null));\n"
      "}\n"
      "\n"
      "/** A key the core always writes and its reader takes as the default when it is missing or null. */\n"
      "export function orDefault<T>(schema: z.ZodMiniType<T>, fallback: T) {\n"
      "  return z.pipe(z.optional(z.nullable(schema)), z.transform((value: T | null | undefined) => value ?? fallback));\n"
      "}\n";
  for (const auto& declaration : declarations_) text += "\n" + declaration;
  return text;
}

}  // namespace ostrel::infra
