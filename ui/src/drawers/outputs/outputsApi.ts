// The interface's wrappers of the session outputs commands: arguments checked
// before they are sent, replies checked against the records' schemas.
import type { Invoke } from '../../bridge/bridge';
import { isDesktopShell } from '../../frame/shell';
import type * as core from '../../generated/records';
import { LocalImagePreviewSchema, SessionOutputFileSchema, SessionOutputsSummarySchema } from '../../generated/recordSchemas';
import { checked, requiredText, z } from '../schemaCheck';

export type SessionOutputFile = core.SessionOutputFile;
export type SessionOutputsSummary = core.SessionOutputsSummary;

/** The commands the outputs entry's summary and its drawer's listing call. */
export const OUTPUTS_COMMANDS = ['get_session_outputs_summary', 'list_session_output_files'] as const;

const EMPTY_SUMMARY: SessionOutputsSummary = { count: 0, updatedAt: 0, cached: false };
const FileListSchema = z.array(SessionOutputFileSchema);

export interface OutputsApi {
  getSummary(force: boolean): Promise<SessionOutputsSummary>;
  listFiles(force: boolean): Promise<SessionOutputFile[]>;
  /** The data URL of the thumbnail an Office output embeds. */
  readThumbnail(path: string, sessionId: string): Promise<string>;
}

export function createOutputsApi(invoke: Invoke, inShell: () => boolean = isDesktopShell): OutputsApi {
  return {
    async getSummary(force) {
      checked(z.boolean(), force, 'outputs summary force');
      if (!inShell()) return EMPTY_SUMMARY;
      return checked(SessionOutputsSummarySchema, await invoke<unknown>('get_session_outputs_summary', { force }), 'outputs summary');
    },
    async listFiles(force) {
      checked(z.boolean(), force, 'output files force');
      if (!inShell()) return [];
      return checked(FileListSchema, await invoke<unknown>('list_session_output_files', { force }), 'output files');
    },
    async readThumbnail(path, sessionId) {
      const args = {
        path: requiredText(path, 'output thumbnail path'),
        sessionId: requiredText(sessionId, 'output thumbnail sessionId'),
      };
      if (!inShell()) throw new Error('Output thumbnails are only available in the desktop app.');
      const preview = checked(LocalImagePreviewSchema, await invoke<unknown>('read_session_output_thumbnail_preview', args), 'output thumbnail');
      if (!preview.dataUrl.startsWith('data:image/')) throw new Error('Invalid output thumbnail: dataUrl: expected an image data URL');
      return preview.dataUrl;
    },
  };
}
