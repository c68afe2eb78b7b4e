#!/usr/bin/env node
// A field renamed in a C++ record fails the interface's type check where the
// interface reads it: in a scratch copy of the interface, each field below is
// renamed in the generated files as the build would write them after the
// rename in the record's describe(), and the type check must then fail in the
// file named beside it (and in no file when nothing is renamed: that check is
// `npm run build`'s own).
//
//   node scripts/renamed_field_check.mjs
import { cpSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const ui = path.join(path.dirname(fileURLToPath(import.meta.url)), "..");

// [record, field, the file that reads the field]
const RENAMES = [
  ["StoredChatSession", "createdAt", "src/chat/store/records.ts"],
  ["SessionImageAsset", "image_ref", "src/chat/store/records.ts"],
  ["SessionFolderMountView", "root_path", "src/chat/store/records.ts"],
  ["SessionIndexEntry", "messageCount", "src/chat/store/records.ts"],
  ["UserPreferences", "ui_language", "src/settings/preferences.ts"],
  ["SourceReferenceDetail", "source_title", "src/panels/sourcePanelModel.ts"],
  ["SidebarSemanticMemoryStatus", "last_error", "src/drawers/memory/memoryApi.ts"],
  ["AppPaths", "workspaces_dir", "src/sessions/sessionPaths.ts"],
];

// Renames `field` inside the block that starts with `opening` (up to its closing line).
function renameInBlock(text, opening, field, renamed, file) {
  const start = text.indexOf(opening);
  const end = text.indexOf("\n}", start);
  if (start < 0 || end < 0) throw new Error(`${file}: no block "${opening}"`);
  const block = text.slice(start, end);
  const changed = block
    .replace(new RegExp(`^  ${field}(\\??):`, "m"), `  ${renamed}$1:`)
    .replace(new RegExp(`^  '${field}':`, "m"), `  '${renamed}':`);
  if (changed === block) throw new Error(`${file}: "${opening}" declares no field ${field}`);
  return text.slice(0, start) + changed + text.slice(end);
}

const scratch = mkdtempSync(path.join(tmpdir(), "ostrel-renamed-field-"));
try {
  for (const entry of ["src", "tsconfig.json", "vite.config.ts", "package.json"]) {
    cpSync(path.join(ui, entry), path.join(scratch, entry), { recursive: true });
  }
  symlinkSync(path.join(ui, "node_modules"), path.join(scratch, "node_modules"), "dir");
  const types = path.join(scratch, "src/generated/records.ts");
  const schemas = path.join(scratch, "src/generated/recordSchemas.ts");
  let typesText = readFileSync(types, "utf8");
  let schemasText = readFileSync(schemas, "utf8");
  for (const [record, field] of RENAMES) {
    const renamed = `${field}Renamed`;
    typesText = renameInBlock(typesText, `export interface ${record} {`, field, renamed, "records.ts");
    if (schemasText.includes(`export const ${record}Schema:`)) {
      schemasText = renameInBlock(schemasText, `export const ${record}Schema:`, field, renamed, "recordSchemas.ts");
    }
  }
  writeFileSync(types, typesText);
  writeFileSync(schemas, schemasText);

  const tsc = spawnSync(process.execPath, [path.join(ui, "node_modules/typescript/bin/tsc"), "--noEmit", "-p", "tsconfig.json"], {
    cwd: scratch,
    encoding: "utf8",
  });
  const output = `${tsc.stdout}${tsc.stderr}`;
  // An error in the file that names the field, in its own spelling or in camel case.
  const camel = (name) => name.replace(/_([a-z])/g, (_, letter) => letter.toUpperCase());
  const failsAt = ([, field, file]) =>
    output.split("\n").some((line) => line.startsWith(`${file}(`) && (line.includes(`'${field}'`) || line.includes(`'${camel(field)}'`)));
  const missed = RENAMES.filter((rename) => !failsAt(rename));
  if (tsc.status === 0 || missed.length > 0) {
    console.error(`The type check did not fail where these renamed fields are read:`);
    for (const [record, field, file] of tsc.status === 0 ? RENAMES : missed) console.error(`  ${record}.${field} in ${file}`);
    console.error(output);
    process.exitCode = 1;
  } else {
    console.log(`Each of ${RENAMES.length} renamed fields fails the type check where it is read.`);
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
