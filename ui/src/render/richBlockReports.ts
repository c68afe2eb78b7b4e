/** Failure and unclosed-fence reports of the rich blocks. */
import type { Invoke } from '../bridge/bridge';
import { invoke as pageInvoke } from '../bridge/page';

export type RichRenderer = 'echarts' | 'mermaid' | 'smiles' | 'msa';

// The core's client warning log takes only these names; the others stay in the console.
const LOGGED_BY_CORE = new Set([
  'chat.markdown.mermaid.render_failed', 'chat.markdown.mermaid.unclosed_fence_detected',
  'skill.package.repair.context_dropped_before_submit', 'skill.package.repair.conflicting_package_attachment',
]);

/** The first 8 bytes of the SHA-256 of the session id, as 16 lower-case hexadecimal digits. */
export async function sessionIdHash(sessionId: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(sessionId));
  return [...new Uint8Array(digest).slice(0, 8)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

export async function reportClientWarnEvent(
  eventName: string,
  fields: Record<string, unknown>,
  sessionId: string | null | undefined,
  invoke: Invoke = pageInvoke,
): Promise<void> {
  try {
    const withSession = sessionId ? { ...fields, session_id_hash: await sessionIdHash(sessionId) } : fields;
    if (!LOGGED_BY_CORE.has(eventName)) {
      console.info(`Client warn event ${eventName}:`, withSession);
      return;
    }
    await invoke('log_client_warn_event', { eventName, fields: withSession });
  } catch (error) {
    console.warn('Failed to log client warn event:', error);
  }
}

/** The message of whatever a renderer threw, else `fallback`. */
export function thrownMessage(thrown: unknown, fallback: string): string {
  if (thrown instanceof Error && thrown.message) return thrown.message;
  if (typeof thrown === 'string' && thrown) return thrown;
  if (thrown && typeof thrown === 'object' && typeof (thrown as { message?: unknown }).message === 'string') {
    const message = (thrown as { message: string }).message;
    if (message) return message;
  }
  return fallback;
}

export function thrownName(thrown: unknown): string {
  if (thrown instanceof Error && thrown.name) return thrown.name;
  if (thrown && typeof thrown === 'object' && typeof (thrown as { name?: unknown }).name === 'string') {
    const name = (thrown as { name: string }).name;
    if (name) return name;
  }
  return 'unknown';
}

interface RendererFacts {
  defaultMessage: string;
  consoleText: string;
  event: string;
}

export const RENDERER_FACTS: Record<RichRenderer, RendererFacts> = {
  echarts: { defaultMessage: 'Unknown ECharts render failure.', consoleText: 'Failed to render ECharts chart:', event: 'chat.markdown.echarts.render_failed' },
  mermaid: { defaultMessage: 'Unknown Mermaid render failure.', consoleText: 'Failed to render Mermaid diagram:', event: 'chat.markdown.mermaid.render_failed' },
  smiles: { defaultMessage: 'Unknown SMILES render failure.', consoleText: 'Failed to render SMILES structure:', event: 'chat.markdown.smiles.render_failed' },
  msa: { defaultMessage: 'Unknown MSA render failure.', consoleText: 'Failed to render biological sequence alignment:', event: 'chat.markdown.msa.render_failed' },
};

export const lineCount = (source: string) => source.split(/\r?\n/).length;

/**
 * Writes a failed drawing to the console and reports it; answers the message the fallback shows.
 * `extraFields` holds the renderer's own fields (Mermaid's line count, the alignment's format).
 */
export function reportRenderFailure(
  renderer: RichRenderer,
  thrown: unknown,
  source: string,
  sessionId: string | null | undefined,
  extraFields: Record<string, unknown> = {},
): string {
  const facts = RENDERER_FACTS[renderer];
  const message = thrownMessage(thrown, facts.defaultMessage);
  if (renderer === 'mermaid') console.warn(facts.consoleText, thrown, { charCount: source.length, lineCount: lineCount(source), message });
  else console.warn(facts.consoleText, thrown, { charCount: source.length });
  void reportClientWarnEvent(facts.event, { char_count: source.length, error_name: thrownName(thrown), ...extraFields }, sessionId);
  return message;
}
