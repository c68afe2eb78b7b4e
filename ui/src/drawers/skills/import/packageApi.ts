// The interface's wrappers of the skill package commands: picking a package
// file, its preview, the repair and the install, with the target name and
// the paths checked before anything is sent, replies checked with the checks
// the core's records describe (ui/src/generated/), and the package issue a
// failure text may carry.
import type { Invoke } from '../../../bridge/bridge';
import { uploadErrorText, uploadFile, type UploadSource } from '../../../bridge/fileUpload';
import { isDesktopShell } from '../../../frame/shell';
import {
  PickedChatFileSchema,
  SidebarInstalledSkillPackageSchema,
  SkillPackagePreviewSchema,
  SkillPackageRepairResultSchema,
  StagedSharedSkillPackageSchema,
} from '../../../generated/recordSchemas';
import type {
  PickedChatFile,
  SidebarInstalledSkillPackage,
  SkillPackagePreview,
  SkillPackageRepairResult,
} from '../../../generated/records';
import { checked, requiredText, requireDesktop, z } from '../../schemaCheck';
import { SKILL_AREA } from '../skillsApi';
import { checkedSkillName } from '../skillChecks';

const pickedSchema = z.nullable(PickedChatFileSchema);

// A warning written as a plain text is an older core's: read as its message.
const asWarning = (warning: unknown) => (typeof warning === 'string' ? { kind: 'LEGACY_TEXT', message: warning, entries: [] } : warning);
function withLegacyWarnings(preview: unknown): unknown {
  if (typeof preview !== 'object' || preview === null || !Array.isArray((preview as { warnings?: unknown }).warnings)) return preview;
  return { ...preview, warnings: (preview as { warnings: unknown[] }).warnings.map(asWarning) };
}
/** The reply with the previews it holds (itself, or its `preview`) read through `withLegacyWarnings`, then checked. */
function readingLegacyWarnings<T>(schema: z.ZodMiniType<T>, previewAt: 'self' | 'preview') {
  return z.pipe(
    z.transform((reply: unknown) => {
      if (previewAt === 'self') return withLegacyWarnings(reply);
      if (typeof reply !== 'object' || reply === null) return reply;
      return { ...reply, preview: withLegacyWarnings((reply as { preview?: unknown }).preview) };
    }),
    schema,
  );
}
const previewSchema = readingLegacyWarnings(SkillPackagePreviewSchema, 'self');
const repairResultSchema = readingLegacyWarnings(SkillPackageRepairResultSchema, 'preview');
const installedSchema = readingLegacyWarnings(SidebarInstalledSkillPackageSchema, 'preview');

export type { SkillPackagePreview, SkillPackageRepairResult };
export type InstalledSkillPackage = SidebarInstalledSkillPackage;
export type PickedSkillPackage = PickedChatFile;

/** A text member of an install's `runtime_sync` (its "status", "error"), trimmed; undefined when absent or not a text. */
export function runtimeSyncText(result: InstalledSkillPackage, key: 'status' | 'mode' | 'reason' | 'error'): string | undefined {
  const sync = result.runtime_sync;
  if (typeof sync !== 'object' || sync === null || Array.isArray(sync)) return undefined;
  const value = (sync as Record<string, unknown>)[key];
  return typeof value === 'string' && value.trim() ? value.trim() : undefined;
}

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
  /** Sends a package file the page holds (a browser's file field) to the core, which keeps it to preview. */
  upload(file: UploadSource): Promise<PickedSkillPackage>;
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
    upload: (file) => run(async () => {
      requireDesktop(SKILL_AREA, inShell);
      let uploaded: unknown;
      try {
        uploaded = await uploadFile(invoke, file, 'skill_package');
      } catch (failure) {
        throw new Error(uploadErrorText(failure));
      }
      return checked(PickedChatFileSchema, uploaded, 'uploaded skill package');
    }),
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
      const staged = await call('stage_shared_skill_package', { request }, StagedSharedSkillPackageSchema, 'staged shared skill package');
      if (!staged.name.trim() || !staged.path.trim()) throw new Error('Invalid staged shared skill package: name and path must not be empty');
      return staged;
    }),
  };
}
