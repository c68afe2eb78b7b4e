// What opens the share dialog, and the hook a place that shares keeps it in.
import { useCallback, useState } from 'react';
import type { ShareType, FileShareEnvelope, GeneratedShare } from './shareRecords';

export type ShareSourceSurface =
  | 'chat_message'
  | 'tool_result'
  | 'tool_result_preview'
  | 'outputs_drawer'
  | 'skills_drawer'
  | 'share_dialog'
  | 'unknown';

export interface ShareTarget {
  shareType?: ShareType;
  sessionId?: string | null;
  filePath?: string | null;
  baseDir?: string | null;
  baseDirs?: string[] | null;
  defaultTitle?: string | null;
  description?: string | null;
  skillName?: string | null;
  skillAuthor?: string | null;
  sourceSurface?: ShareSourceSurface;
}

export interface ShareResult {
  response: FileShareEnvelope<GeneratedShare>;
  data: GeneratedShare;
  landingLink: string;
}

export interface ShareDialogState {
  shareDialogOpen: boolean;
  shareTarget: ShareTarget | null;
  openShareDialog(target: ShareTarget): void;
  closeShareDialog(): void;
  handleShared(result: ShareResult): void;
}

export function useShareDialog({ onShared, sourceSurface = 'unknown' }: { onShared?: (result: ShareResult) => void; sourceSurface?: ShareSourceSurface } = {}): ShareDialogState {
  const [shareTarget, setShareTarget] = useState<ShareTarget | null>(null);
  const openShareDialog = useCallback(
    (target: ShareTarget) => setShareTarget({ ...target, sourceSurface: target.sourceSurface ?? sourceSurface }),
    [sourceSurface],
  );
  const closeShareDialog = useCallback(() => setShareTarget(null), []);
  const handleShared = useCallback((result: ShareResult) => onShared?.(result), [onShared]);
  return { shareDialogOpen: shareTarget !== null, shareTarget, openShareDialog, closeShareDialog, handleShared };
}
