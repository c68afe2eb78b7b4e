// The interface's wrappers of the memory commands: arguments checked before
// they are sent, replies checked against the records' generated schemas.
import type { Invoke } from '../../bridge/bridge';
import { isDesktopShell } from '../../frame/shell';
import type * as core from '../../generated/records';
import { GlobalRulesDocumentSchema, SidebarMemoryListResponseSchema, SidebarSemanticMemoryStatusSchema } from '../../generated/recordSchemas';
import { checked, optionalText, requireDesktop, z } from '../schemaCheck';

export type SidebarMemorySummary = core.SidebarMemorySummary;
export type GlobalRulesDocument = core.GlobalRulesDocument;
export type SidebarSemanticMemoryStatus = core.SidebarSemanticMemoryStatus;
/** The overview as the drawer keeps it: a section the core left out is null. */
export interface SidebarMemoryListResponse {
  summary: SidebarMemorySummary;
  global_rules: GlobalRulesDocument | null;
  semantic_memory: SidebarSemanticMemoryStatus | null;
}

// The optional texts of a reply are read trimmed; a blank one as absent.
const rulesRead = (document: GlobalRulesDocument): GlobalRulesDocument => ({
  ...document,
  summary: optionalText(document.summary),
  updated_at: optionalText(document.updated_at),
});
const statusRead = (status: SidebarSemanticMemoryStatus): SidebarSemanticMemoryStatus => ({
  ...status,
  last_updated_at: optionalText(status.last_updated_at),
  last_error: optionalText(status.last_error),
});

export const MEMORY_AREA = 'Memory management';

const DISABLED_RESPONSE: SidebarMemoryListResponse = {
  summary: { rules_ready: false, memory_enabled: false, setup_state: 'disabled', entry_count: 0 },
  global_rules: null,
  semantic_memory: null,
};

/** The interface language as the commands take it: trimmed, lower-cased, left out when empty. */
export function checkedUiLanguage(value: string | null | undefined, label: string): string | undefined {
  const language = value?.trim().toLowerCase();
  if (!language) return undefined;
  if (language !== 'zh' && language !== 'en' && language !== 'ja') throw new Error(`Invalid ${label}: expected one of zh, en, ja`);
  return language;
}

const languageArgs = (uiLanguage: string | undefined) => (uiLanguage === undefined ? {} : { uiLanguage });

/** The commands the memory entry's summary and its drawer's listing call. */
export const MEMORY_COMMANDS = ['sidebar_get_memory_overview', 'sidebar_list_memory_items'] as const;

export interface MemoryApi {
  getMemoryOverview(uiLanguage?: string | null): Promise<SidebarMemoryListResponse>;
  listMemoryItems(uiLanguage?: string | null): Promise<SidebarMemoryListResponse>;
  saveGlobalRules(content: string, uiLanguage?: string | null): Promise<GlobalRulesDocument>;
  setSemanticMemoryEnabled(enabled: boolean): Promise<SidebarSemanticMemoryStatus>;
  clearSemanticMemory(): Promise<SidebarSemanticMemoryStatus>;
  rebuildSemanticMemory(): Promise<SidebarSemanticMemoryStatus>;
}

export function createMemoryApi(invoke: Invoke, inShell: () => boolean = isDesktopShell): MemoryApi {
  const listing = async (command: string, label: string, language: string | null | undefined) => {
    const uiLanguage = checkedUiLanguage(language, label);
    if (!inShell()) return DISABLED_RESPONSE;
    const reply = checked(SidebarMemoryListResponseSchema, await invoke<unknown>(command, languageArgs(uiLanguage)), 'memory response');
    return {
      summary: reply.summary,
      global_rules: reply.global_rules ? rulesRead(reply.global_rules) : null,
      semantic_memory: reply.semantic_memory ? statusRead(reply.semantic_memory) : null,
    };
  };
  const status = async (command: string, args?: Record<string, unknown>) => {
    requireDesktop(MEMORY_AREA, inShell);
    return statusRead(checked(SidebarSemanticMemoryStatusSchema, await invoke<unknown>(command, args), 'semantic memory status'));
  };
  return {
    getMemoryOverview: (language) => listing('sidebar_get_memory_overview', 'memory overview uiLanguage', language),
    listMemoryItems: (language) => listing('sidebar_list_memory_items', 'memory list uiLanguage', language),
    async saveGlobalRules(content, language) {
      checked(z.string(), content, 'global rules save request');
      const uiLanguage = checkedUiLanguage(language, 'global rules save request.uiLanguage');
      requireDesktop(MEMORY_AREA, inShell);
      const document = await invoke<unknown>('sidebar_save_global_rules', { content, ...languageArgs(uiLanguage) });
      return rulesRead(checked(GlobalRulesDocumentSchema, document, 'global rules state'));
    },
    setSemanticMemoryEnabled(enabled) {
      return Promise.resolve()
        .then(() => checked(z.boolean(), enabled, 'semantic memory enabled'))
        .then(() => status('sidebar_set_semantic_memory_enabled', { enabled }));
    },
    clearSemanticMemory: () => status('sidebar_clear_semantic_memory'),
    rebuildSemanticMemory: () => status('sidebar_rebuild_semantic_memory'),
  };
}
