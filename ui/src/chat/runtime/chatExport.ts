// The export of a conversation through the core's `export_report`: the request
// made of the session's messages, the answer read back, the message that shows
// the written files, the composer's feedback text and when export is offered.
import { wordedCoreLine } from '../../errors/coreLines';
import { hasVisibleText } from '../../text/blank';
import type { ToolResultAttachment } from '../../generated/records';
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import { rewriteMarkdownImages } from '../../render/imageMarkdown';
import { buildImageAssetMap } from '../../render/imageSources';
import type { ChatMessageRecord } from '../progress/types';

export const EXPORT_FORMATS = ['html', 'markdown', 'pdf', 'docx'] as const;
export type ExportFormat = (typeof EXPORT_FORMATS)[number];

export const EXPORT_OUTSIDE_SHELL_REASON = 'Export is only supported in the desktop app runtime.';
export const EXPORT_NO_SESSION_REASON = 'No active session to export.';
// A stored title the user never gave: the core then names the export itself.
const PLACEHOLDER_TITLE = 'New Task';

export interface ExportReportOptions {
  format?: ExportFormat;
  uiLanguage?: UiLanguage;
  userInstruction?: string;
  decisionOverride?: { action: string; scope?: string | null };
  preferredFilename?: string;
}

/** The core's `ExportReportResponse` as the interface reads it. */
export interface ExportResponse {
  status: string;
  reason?: string;
  question?: string;
  file_path?: string;
  html_file_path?: string;
  markdown_file_path?: string;
}

export interface ExportMessage {
  role: string;
  content: string;
  attachments?: { name: string; path: string; size?: number; mimeType?: string }[];
}

/** Each message as the model saw it (its snippet block), its images pointing where they show, trimmed. */
export function exportMessages(
  messages: ChatMessageRecord[],
  imageAssets: unknown[],
  contentWithSnippets: ((message: ChatMessageRecord) => string) | undefined,
): ExportMessage[] {
  const assets = imageAssets.length > 0 ? buildImageAssetMap(imageAssets) : new Map();
  return messages.map((m) => {
    const text = (contentWithSnippets?.(m) ?? m.content).trim();
    const out: ExportMessage = { role: m.role, content: rewriteMarkdownImages(text, assets).trim() };
    if (m.attachments?.length) {
      out.attachments = m.attachments.map((a) => ({ name: a.name, path: a.path, size: a.size, mimeType: a.mimeType }));
    }
    return out;
  });
}

/** The `request` of `export_report`; options left out stay out. */
export function exportRequest(
  sessionId: string,
  title: string | undefined,
  messages: ExportMessage[],
  options: ExportReportOptions,
): Record<string, unknown> {
  const request: Record<string, unknown> = { session_id: sessionId, messages };
  if (title !== undefined && title !== PLACEHOLDER_TITLE) request.session_title = title;
  if (options.userInstruction !== undefined) request.user_instruction = options.userInstruction;
  if (options.decisionOverride !== undefined) request.decision_override = options.decisionOverride;
  if (options.preferredFilename !== undefined) request.preferred_filename = options.preferredFilename;
  if (options.format !== undefined) request.format = options.format;
  if (options.uiLanguage !== undefined) request.ui_language = options.uiLanguage;
  return request;
}

const text = (value: unknown) => (typeof value === 'string' ? value : undefined);

/** The answer as the interface reads it; a malformed one is a failure. */
export function readExportResponse(answer: unknown): ExportResponse {
  const record = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
  const status = text(record.status);
  if (!status) return { status: 'error' };
  const out: ExportResponse = { status };
  for (const key of ['reason', 'question', 'file_path', 'html_file_path', 'markdown_file_path'] as const) {
    const value = text(record[key]);
    if (value !== undefined) out[key] = value;
  }
  return out;
}

const KINDS: { extensions: string[]; label: string; mime: string }[] = [
  { extensions: ['.html', '.htm'], label: 'chat.export.file.html', mime: 'text/html' },
  { extensions: ['.md', '.markdown'], label: 'chat.export.file.markdown', mime: 'text/markdown' },
  { extensions: ['.pdf'], label: 'chat.export.file.pdf', mime: 'application/pdf' },
  {
    extensions: ['.docx'],
    label: 'chat.export.file.docx',
    mime: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  },
];

function extensionOf(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? '';
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot).toLowerCase() : '';
}

/** One file card per distinct path the answer names, in the order file, HTML, Markdown. */
export function exportArtifacts(response: ExportResponse, lang: UiLanguage): ToolResultAttachment[] {
  const paths = [response.file_path, response.html_file_path, response.markdown_file_path].filter(
    (p): p is string => typeof p === 'string' && p.trim() !== '',
  );
  return [...new Set(paths)].map((path) => {
    const kind = KINDS.find((k) => k.extensions.includes(extensionOf(path)));
    const artifact: ToolResultAttachment = {
      artifactKey: `export-file:${path}`,
      kind: 'file',
      label: t(kind?.label ?? 'chat.export.file.other', lang),
      sourceType: 'local_path',
      pathOrUrl: path,
      origin: 'export_result',
      previewable: false,
    };
    if (kind) artifact.mime = kind.mime;
    return artifact;
  });
}

/** The assistant message that shows the written files; none when the answer names none. */
export function exportResultMessage(
  response: ExportResponse,
  newId: (prefix: string) => string,
  lang: UiLanguage,
): ChatMessageRecord | null {
  if (response.status !== 'exported') return null;
  const artifacts = exportArtifacts(response, lang);
  if (artifacts.length === 0) return null;
  return { id: newId('export-'), role: 'assistant', content: '', artifacts };
}

// The reasons the page gives itself, worded in the page's language; the core's lines too once their table has loaded,
// any other reason as it came.
const PAGE_REASON_KEYS: Record<string, string> = {
  [EXPORT_OUTSIDE_SHELL_REASON]: 'chat.export.outsideShell',
  [EXPORT_NO_SESSION_REASON]: 'chat.export.noSession',
};

/** The composer's feedback line after an export: nothing once files were written. */
export function exportFeedback(response: ExportResponse, lang: UiLanguage): string {
  if (response.status === 'exported') return '';
  if (response.status === 'needs_confirmation') return response.question ?? '';
  const reason = response.reason ?? '';
  if (Object.hasOwn(PAGE_REASON_KEYS, reason)) return t(PAGE_REASON_KEYS[reason], lang);
  return reason.trim() ? wordedCoreLine(reason, lang) : t('chat.export.failed', lang);
}

/**
 * Whether the conversation holds an answer a document can be made of: the core
 * builds the report from the assistant replies, so with none of them (only
 * questions, or only export cards) there is nothing to export.
 */
export function hasExportableAnswer(messages: Pick<ChatMessageRecord, 'role' | 'content'>[]): boolean {
  return messages.some((m) => m.role === 'assistant' && hasVisibleText(m.content ?? ''));
}

export interface ExportGateInput {
  isSessionLoading: boolean;
  /** A request of the session runs or waits in the queue. */
  sessionBusy: boolean;
  /** A question or approval waits for the user. */
  pending: boolean;
  isPastingImages: boolean;
  isExporting: boolean;
  hasMessages: boolean;
}

export function exportDisabled(input: ExportGateInput): boolean {
  return (
    input.isSessionLoading ||
    input.sessionBusy ||
    input.pending ||
    input.isPastingImages ||
    input.isExporting ||
    !input.hasMessages
  );
}
