// The interface's wrappers of the skill package commands: picking a package
// file, its preview, the repair and the install, with the target name and
// the paths checked before anything is sent, and the package issue a
// failure text may carry.
import type { Invoke } from '../../../bridge/bridge';
import { isDesktopShell } from '../../../frame/shell';
import { checked, count, replyText, requiredText, requireDesktop, z } from '../../schemaCheck';
import { SKILL_AREA } from '../skillsApi';
import { checkedSkillName } from '../skillChecks';

const emptyWhenAbsent = z.pipe(z.optional(z.nullable(z.string())), z.transform((value) => value ?? ''));

const fileSummarySchema = z.object({
  file_count: count, has_manifest: z.boolean(), script_count: count, reference_count: count, asset_count: count,
  has_scripts: z.boolean(), has_references: z.boolean(), has_assets: z.boolean(),
});
// A warning written as a plain text is an older core's: read as its message.
const warningSchema = z.union([
  z.object({
    kind: z.string().check(z.minLength(1)),
    message: emptyWhenAbsent,
    entries: z._default(z.array(z.string()), []),
  }),
  z.pipe(z.string(), z.transform((message) => ({ kind: 'LEGACY_TEXT', message, entries: [] as string[] }))),
]);
const conflictSchema = z.object({ kind: z.string(), message: z.string(), blocking: z.boolean(), existing_source: replyText });
const previewSchema = z.object({
  package_path: z.string(),
  package_format: z.string(),
  detected_name: z.string(),
  effective_target_name: z.string(),
  author: emptyWhenAbsent,
  description: z.string(),
  file_summary: fileSummarySchema,
  warnings: z.array(warningSchema),
  conflicts: z.array(conflictSchema),
  can_install: z.boolean(),
});
const repairResultSchema = z.object({
  original_package_path: z.string(),
  repaired_package_path: replyText,
  preview: z.optional(z.nullable(previewSchema)),
  changes: z.array(z.object({ kind: z.string(), from_path: z.string(), to_path: z.string(), summary: z.string(), behavior_risk: z.string() })),
  impact_summary: z.string(),
  auto_repair_applied: z.boolean(),
  needs_chat_fallback: z.boolean(),
});
const runtimeSyncSchema = z.optional(z.nullable(z.looseObject({ status: replyText, mode: replyText, reason: replyText, error: replyText })));
const installedSchema = z.object({
  preview: previewSchema, skill: z.string(), source: z.string(), status: z.string(), path: z.string(), replaced_existing: z.boolean(),
  runtime_sync: runtimeSyncSchema,
});
const pickedSchema = z.optional(z.nullable(z.object({ name: z.string(), path: z.string().check(z.minLength(1)), size: count })));

export type SkillPackagePreview = z.infer<typeof previewSchema>;
export type SkillPackageRepairResult = z.infer<typeof repairResultSchema>;
export type InstalledSkillPackage = z.infer<typeof installedSchema>;
export type PickedSkillPackage = NonNullable<z.infer<typeof pickedSchema>>;

/** A target name trimmed and lower-cased, checked like a skill name; empty is left out. */
export function checkedTargetName(value: string | null | undefined, label: string): string | undefined {
  if (!value?.trim()) return undefined;
  return checkedSkillName(value, label);
}

export interface SkillPackageIssue {
  kind: string;
  repair_kind?: string;
  failing_path: string;
  suggested_path?: string;
  hint: string;
  reason?: string;
}

const nonEmpty = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : undefined);

/** The issue a failure text carries as JSON (the whole text, or the part after its first colon), when it names kind, path and hint. */
export function packageIssueOf(text: string): SkillPackageIssue | null {
  const colon = text.indexOf(':');
  const afterColon = colon >= 0 ? text.slice(colon + 1).trim() : '';
  for (const candidate of [text.trim(), afterColon]) {
    if (!candidate.startsWith('{')) continue;
    let parsed: unknown;
    try {
      parsed = JSON.parse(candidate);
    } catch {
      continue;
    }
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) continue;
    const fields = parsed as Record<string, unknown>;
    const kind = nonEmpty(fields.kind);
    const failingPath = nonEmpty(fields.failing_path);
    const hint = nonEmpty(fields.hint);
    if (!kind || !failingPath || !hint) continue;
    const optional = (key: string) => (nonEmpty(fields[key]) ? { [key]: nonEmpty(fields[key]) } : {});
    return { kind, failing_path: failingPath, hint, ...optional('repair_kind'), ...optional('suggested_path'), ...optional('reason') };
  }
  return null;
}

/** What a failure carrying an issue shows: its hint, else its reason, else the whole text. */
export function packageIssueMessage(text: string): string {
  const issue = packageIssueOf(text);
  return issue?.hint ?? issue?.reason ?? text;
}

export interface SkillPackageApi {
  pick(): Promise<PickedSkillPackage | null>;
  preview(packagePath: string, targetName?: string | null): Promise<SkillPackagePreview>;
  repair(packagePath: string, targetName?: string | null): Promise<SkillPackageRepairResult>;
  install(packagePath: string, targetName: string | null | undefined, replaceExisting: boolean): Promise<InstalledSkillPackage>;
  /** Writes downloaded package bytes where the core previews them. */
  stageShared(request: { share_code: string; filename: string; content_type: string; data_base64: string }): Promise<PickedSkillPackage>;
}

export function createSkillPackageApi(invoke: Invoke, inShell: () => boolean = isDesktopShell): SkillPackageApi {
  // Every check runs before the desktop check and the call, so bad input never reaches the core.
  const run = <T>(work: () => Promise<T>) => Promise.resolve().then(work);
  const call = async <T>(command: string, args: Record<string, unknown>, schema: z.ZodMiniType<T>, label: string) => {
    requireDesktop(SKILL_AREA, inShell);
    return checked(schema, await invoke<unknown>(command, args), label);
  };
  return {
    pick: () => run(async () => (await call('pick_skill_package', {}, pickedSchema, 'picked skill package')) ?? null),
    preview: (packagePath, targetName) => run(() => {
      const path = requiredText(packagePath, 'skill preview packagePath');
      const target = checkedTargetName(targetName, 'skill preview targetName');
      return call('skill_preview_package', { packagePath: path, ...(target ? { targetName: target } : {}) }, previewSchema, 'skill package preview');
    }),
    repair: (packagePath, targetName) => run(() => {
      const request = {
        package_path: requiredText(packagePath, 'skill repair request.package_path'),
        target_name: checkedTargetName(targetName, 'skill repair request.target_name') ?? null,
      };
      return call('skill_repair_package', { request }, repairResultSchema, 'skill package repair result');
    }),
    install: (packagePath, targetName, replaceExisting) => run(() => {
      const request = {
        package_path: requiredText(packagePath, 'skill install request.package_path'),
        target_name: checkedTargetName(targetName, 'skill install request.target_name') ?? null,
        replace_existing: replaceExisting,
      };
      return call('skill_install_package', { request }, installedSchema, 'installed skill package');
    }),
    stageShared: (given) => run(async () => {
      const label = 'shared skill package stage request';
      const request = {
        share_code: requiredText(given.share_code, `${label}.share_code`),
        filename: requiredText(given.filename, `${label}.filename`),
        content_type: requiredText(given.content_type, `${label}.content_type`),
        data_base64: requiredText(given.data_base64, `${label}.data_base64`),
      };
      const staged = await call('stage_shared_skill_package', { request }, pickedSchema, 'staged shared skill package');
      if (!staged?.name.trim() || !staged.path.trim()) throw new Error('Invalid staged shared skill package: name and path must not be empty');
      return staged;
    }),
  };
}
