#include "infra/records/record_zod.hpp"

#include "infra/records/record_typescript.hpp"

namespace ostrel::infra {

void ZodSchemas::Fields::add_line(std::string_view key, const std::string& schema) {
  lines_ += "  " + typescript_literal(key) + ": " + schema + ",\n";
}

void ZodSchemas::declare(const std::string& name, const std::string& fields) {
  names_.push_back(name);
  declarations_.push_back("export const " + name + "Schema: z.ZodMiniType<" + name + "> = z.object({\n" + fields +
                          "});\n");
}

std::string ZodSchemas::enum_schema(std::span<const std::string_view> spellings) {
  std::string text = "z.enum([";
  for (std::size_t i = 0; i < spellings.size(); ++i) text += (i == 0 ? "" : ", ") + typescript_literal(spellings[i]);
  return text + "])";
}

std::expected<std::string, std::string> ZodSchemas::text(std::string_view types_module) const {
  if (!claimed_.error().empty()) return std::unexpected(claimed_.error());
  std::string text = "import * as z from 'zod/mini';\n";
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
      "}\n";
  for (const auto& declaration : declarations_) text += "\n" + declaration;
  return text;
}

}  // namespace ostrel::infra
