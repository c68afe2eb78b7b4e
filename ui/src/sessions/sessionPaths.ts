// The folders the conversation view needs: the session's own folder and the user's home folder.
import { useEffect, useState } from 'react';
import type { Invoke, Unread } from '../bridge/bridge';
import type { AppPaths } from '../generated/records';

/**
 * The home folder from the user-data root of `get_app_paths` (its `workspaces_dir`, the
 * "Ostrel" folder in the home folder's "Documents"); null when the root does not end so.
 */
export function homeDirFromUserDataRoot(root: unknown): string | null {
  if (typeof root !== 'string') return null;
  const match = /^(.+?)[\\/]+Documents[\\/]+Ostrel[\\/]*$/.exec(root.trim());
  return match ? match[1] : null;
}

/** The current session's workspace folder and the home folder, each null until known. */
export function useSessionPaths(invoke: Invoke, sessionId: string | null): { sessionWorkspacePath: string | null; homeDir: string | null } {
  const [homeDir, setHomeDir] = useState<string | null>(null);
  const [workspace, setWorkspace] = useState<{ sessionId: string; path: string } | null>(null);

  useEffect(() => {
    let live = true;
    invoke<Unread<AppPaths> | null>('get_app_paths')
      .then((paths) => live && setHomeDir(homeDirFromUserDataRoot(paths?.workspaces_dir)))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [invoke]);

  useEffect(() => {
    if (!sessionId) return;
    let live = true;
    invoke<unknown>('get_session_workspace_path', { sessionId })
      .then((answer) => live && typeof answer === 'string' && answer.trim() && setWorkspace({ sessionId, path: answer.trim() }))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [invoke, sessionId]);

  return { sessionWorkspacePath: workspace && workspace.sessionId === sessionId ? workspace.path : null, homeDir };
}
