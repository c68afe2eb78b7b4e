// The interface's wrappers of the memory commands: arguments checked before
// they are sent, replies checked against their record shapes.
import type { Invoke } from '../../bridge/bridge';
import { isDesktopShell } from '../../frame/shell';
import { checked, count, replyText, requireDesktop, z } from '../schemaCheck';

const summarySchema = z.object({
  rules_ready: z.boolean(),
  memory_enabled: z.boolean(),
  setup_state: z.string(),
  entry_count: count,
});

export const globalRulesSchema = z.object({
  exists: z.boolean(),
  path: z.string(),
  content: z.string(),
  default_template: z.string(),
  summary: replyText,
  updated_at: replyText,
});

export const semanticMemoryStatusSchema = z.object({
  enabled: z.boolean(),
  initialized: z.boolean(),
  setup_state: z.string(),
  backend: z.string(),
  model_name: z.string(),
  entry_count: count,
  last_updated_at: replyText,
  storage_path: z.string(),
  disk_usage_bytes: count,
  last_error: replyText,
});

const listResponseSchema = z.object({
  summary: summarySchema,
  global_rules: z.pipe(z.optional(z.nullable(globalRulesSchema)), z.transform((value) => value ?? null)),
  semantic_memory: z.pipe(z.optional(z.nullable(semanticMemoryStatusSchema)), z.transform((value) => value ?? null)),
});

export type SidebarMemorySummary = z.infer<typeof summarySchema>;
export type GlobalRulesDocument = z.infer<typeof globalRulesSchema>;
export type SidebarSemanticMemoryStatus = z.infer<typeof semanticMemoryStatusSchema>;
export type SidebarMemoryListResponse = z.infer<typeof listResponseSchema>;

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
    return checked(listResponseSchema, await invoke<unknown>(command, languageArgs(uiLanguage)), 'memory response');
  };
  const status = async (command: string, args?: Record<string, unknown>) => {
    requireDesktop(MEMORY_AREA, inShell);
    return checked(semanticMemoryStatusSchema, await invoke<unknown>(command, args), 'semantic memory status');
  };
  return {
    getMemoryOverview: (language) => listing('sidebar_get_memory_overview', 'memory overview uiLanguage', language),
    listMemoryItems: (language) => listing('sidebar_list_memory_items', 'memory list uiLanguage', language),
    async saveGlobalRules(content, language) {
      checked(z.string(), content, 'global rules save request');
      const uiLanguage = checkedUiLanguage(language, 'global rules save request.uiLanguage');
      requireDesktop(MEMORY_AREA, inShell);
      const document = await invoke<unknown>('sidebar_save_global_rules', { content, ...languageArgs(uiLanguage) });
      return checked(globalRulesSchema, document, 'global rules state');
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
