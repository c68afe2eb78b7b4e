import { useCallback, useState } from 'react';
import type { ProgressItem } from '../chat/progress/types';

export interface SelectedSource {
  sourceId: string;
  contextText: string;
  requestId?: string;
}

/** Which side panel shows what: a tool call or a source, never both. */
export function usePanelSelection() {
  const [selection, setSelection] = useState<{ tool: ProgressItem | null; source: SelectedSource | null }>({ tool: null, source: null });
  const handleToolClick = useCallback((tool: ProgressItem) => setSelection({ tool, source: null }), []);
  const closeToolPanel = useCallback(() => setSelection((current) => ({ ...current, tool: null })), []);
  return { selectedTool: selection.tool, selectedSource: selection.source, handleToolClick, closeToolPanel };
}
