// Checks at send while a package repair flow is bound to the session: the
// flow must still know its package, and no other package may ride along.
import type { ChatAttachment } from '../chat/progress/types';
import type { RepairFlowContext } from './skillFlow';

export type FlowContext = Record<string, unknown>;

export type RepairCheck =
  | { kind: 'send'; flowContext?: FlowContext }
  | { kind: 'blocked'; textKey: string; event: string; fields: Record<string, unknown> };

const PATH_KEYS = ['package_path', 'original_package_path', 'repaired_package_path'] as const;

/** A path as compared: trimmed, forward slashes, no trailing slash, macOS's "/private" temp prefix dropped. */
export function comparablePackagePath(path: string): string {
  let out = path.trim().replace(/\\/g, '/').replace(/\/+$/, '');
  if (/^\/private\/(tmp|var)(\/|$)/.test(out)) out = out.slice('/private'.length);
  return out;
}

export function isPackageAttachment(attachment: Pick<ChatAttachment, 'name' | 'path'>): boolean {
  return [attachment.path, attachment.name].some((text) => /\.(skill|zip)$/i.test((text ?? '').trim()));
}

const isRepairFlow = (flow: FlowContext | null | undefined): flow is FlowContext & Partial<RepairFlowContext> =>
  !!flow && flow.kind === 'skill_flow' && flow.mode === 'repair_package';

const pathOf = (flow: FlowContext, key: string) => (typeof flow[key] === 'string' ? (flow[key] as string).trim() : '');

export function checkRepairSubmit(
  input: { repairExpected: boolean; flowContext: FlowContext | null | undefined; attachments: ChatAttachment[] },
): RepairCheck {
  const { repairExpected, flowContext: flow, attachments } = input;
  const packages = attachments.filter(isPackageAttachment);
  const fields = () => ({
    source: (isRepairFlow(flow) && typeof flow.source === 'string' && flow.source.trim()) || 'sidebar',
    ...Object.fromEntries(PATH_KEYS.map((key) => [`has_${key}`, isRepairFlow(flow) && pathOf(flow, key) !== ''])),
    attachment_count: attachments.length,
    package_attachment_count: packages.length,
  });
  const repair = isRepairFlow(flow);
  if ((repairExpected && !repair) || (repair && PATH_KEYS.every((key) => pathOf(flow, key) === ''))) {
    return { kind: 'blocked', textKey: 'composer.repair.contextLost', event: 'skill.package.repair.context_dropped_before_submit', fields: fields() };
  }
  if (repair) {
    const bound = new Set(PATH_KEYS.map((key) => pathOf(flow, key)).filter(Boolean).map(comparablePackagePath));
    if (packages.some((a) => !bound.has(comparablePackagePath(a.path)))) {
      return {
        kind: 'blocked', textKey: 'composer.repair.conflictingPackage', event: 'skill.package.repair.conflicting_package_attachment', fields: fields(),
      };
    }
    return { kind: 'send', flowContext: flow };
  }
  // Other skill flows go as they are; no context, or one of another kind, is not sent.
  return flow && flow.kind === 'skill_flow' ? { kind: 'send', flowContext: flow } : { kind: 'send' };
}
