import { t } from '../i18n/catalogue';
import '../i18n/entries/tools';
import type { UiLanguage } from '../i18n/types';
import type { Chip } from './argumentChips';
import { approvalProposal, RUNTIME_PREPARE_ACTIONS } from './approvalSummary';
import { isAuthoringEntry, skillsAction, skillsPhase } from './skillsSummary';
import { argsOf, hasEnded, isRefused, resultOf, textField, type ToolEntry, type ToolMap } from './toolEntry';

const lowerTool = (entry: ToolEntry) => (entry.toolName ?? '').trim().toLowerCase();

/** The call an approval guards: the id after "approval::" up to the next "::". */
function guardedCallId(entry: ToolEntry): string {
  const id = entry.toolCallId ?? '';
  return id.startsWith('approval::') ? id.slice('approval::'.length).split('::')[0] : '';
}

/** An auto-approved runtime preparation whose guarded call exists and shows the reuse chip instead. */
export function isAutoApprovedRuntimeApproval(entry: ToolEntry, tools: ToolMap): boolean {
  if ((entry.type ?? '').trim() !== 'approval_resolved') return false;
  const result = resultOf(entry);
  if (result.auto_approved !== true) return false;
  const guardedTool = (textField(argsOf(entry), 'tool_name') || textField(result, 'tool_name')).toLowerCase();
  if (guardedTool !== 'python' && guardedTool !== 'skills') return false;
  if (!RUNTIME_PREPARE_ACTIONS.includes(textField(approvalProposal(entry), 'action').toLowerCase())) return false;
  const guarded = tools.get(guardedCallId(entry));
  return !!guarded && lowerTool(guarded) === guardedTool;
}

/** A refused approval whose call shows the refusal on its own line: one refusal, one step. */
export function isRefusalShownByItsCall(entry: ToolEntry, tools: ToolMap): boolean {
  if ((entry.type ?? '').trim() !== 'approval_resolved' || resultOf(entry).approved !== false) return false;
  const guarded = tools.get(guardedCallId(entry));
  return !!guarded && guarded !== entry && isRefused(guarded);
}

/** The chip a call shows when one of its runtime preparations was approved automatically. */
export function runtimeReuseChip(entry: ToolEntry, tools: ToolMap, lang: UiLanguage): Chip | null {
  const id = entry.toolCallId ?? '';
  if (!id) return null;
  for (const other of tools.values()) {
    if (other !== entry && guardedCallId(other) === id && isAutoApprovedRuntimeApproval(other, tools)) {
      const source = textField(resultOf(other), 'approval_source');
      return { text: t(source === 'session_memory' ? 'tools.reuse.sessionMemory' : 'tools.reuse.auto', lang) };
    }
  }
  return null;
}

const baseId = (id: string | undefined) => (id ?? '').split('::')[0];
const ended = hasEnded;

/** Calls that get no line of their own in the step timeline. */
export function shouldHideToolLine(entry: ToolEntry, tools: ToolMap): boolean {
  const tool = lowerTool(entry);
  if (tool === 'user') return true;
  if (isAutoApprovedRuntimeApproval(entry, tools)) return true;
  if (isRefusalShownByItsCall(entry, tools)) return true;
  if (tool !== 'skills') return false;
  const skills = [...tools.values()].filter((other) => lowerTool(other) === 'skills' && other !== entry);
  const attempt = textField(argsOf(entry), 'attempt_id');
  const phasedFor = (id: string) => skills.some((other) => skillsPhase(other) !== '' && (baseId(other.toolCallId) === id || textField(argsOf(other), 'attempt_id') === id));
  if (isAuthoringEntry(entry, tools) && !skillsPhase(entry)) {
    if (!attempt && ended(entry) && skills.some((other) => ['create', 'update', 'install'].includes(skillsAction(other)))) return true;
    if (attempt && phasedFor(attempt)) return true;
    const action = skillsAction(entry);
    if ((action === 'create' || action === 'update') && !ended(entry)) {
      const base = baseId(entry.toolCallId);
      const underAuthoring = skills.some((other) => isAuthoringEntry(other, tools) && baseId(other.toolCallId) === base);
      if (underAuthoring && !phasedFor(base)) return true;
    }
    return false;
  }
  if (!skillsAction(entry) && !skillsPhase(entry)) {
    return skills.some((other) => isAuthoringEntry(other, tools) && !phasedFor(textField(argsOf(other), 'attempt_id') || baseId(other.toolCallId)));
  }
  return false;
}
