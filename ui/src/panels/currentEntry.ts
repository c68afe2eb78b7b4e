import { toolMapOf } from '../chat/timeline/toolMap';
import type { ProgressItem } from '../chat/progress/types';
import type { ToolMap } from '../tools/toolEntry';

export interface PanelCall {
  entry: ProgressItem;
  tools: ToolMap;
}

/**
 * The newest state of a selected call, from the turn that holds it (the running
 * one first, then the stored ones), with the turn's calls; the clicked entry
 * itself when no turn holds it (a line standing for several calls).
 */
export function currentPanelCall(selected: ProgressItem, running: ProgressItem[], stored: Record<string, ProgressItem[]>): PanelCall {
  const id = selected.toolCallId;
  for (const list of [running, ...Object.values(stored)]) {
    if (!id || !list.some((item) => item.toolCallId === id)) continue;
    const map = toolMapOf(list);
    return { entry: map[id] ?? selected, tools: new Map(Object.entries(map)) };
  }
  return { entry: selected, tools: new Map() };
}
