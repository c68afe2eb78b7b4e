import { pickText } from '../frame/language';
import type { LocalizedText, TextEntries, UiLanguage } from './types';
import { errorTexts } from './entries/errors';
import { toolTexts } from './entries/tools';
import { renderTexts } from './entries/render';
import { composerTexts } from './entries/composer';
import { cardTexts } from './entries/cards';
import { frameTexts } from './entries/frame';
import { sessionTexts } from './entries/sessions';
import { chatTexts } from './entries/chat';
import { richBlockTexts } from './entries/richBlocks';
import { panelTexts } from './entries/panel';
import { sourcePanelTexts } from './entries/sourcePanel';
import { drawerTexts } from './entries/drawers';
import { memoryDrawerTexts } from './entries/memoryDrawer';
import { automationTexts } from './entries/automation';
import { previewTexts } from './entries/preview';
import { outputsTexts } from './entries/outputs';
import { skillsTexts } from './entries/skills';
import { mcpTexts } from './entries/mcp';
import { skillImportTexts } from './entries/skillImport';
import { sharingTexts } from './entries/sharing';
import { authTexts } from './entries/auth';

/** Every entry file of the interface; a key may appear in one file only. */
export const entryFiles: Record<string, TextEntries> = {
  errors: errorTexts,
  tools: toolTexts,
  render: renderTexts,
  composer: composerTexts,
  cards: cardTexts,
  frame: frameTexts,
  sessions: sessionTexts,
  chat: chatTexts,
  richBlocks: richBlockTexts,
  panel: panelTexts,
  sourcePanel: sourcePanelTexts,
  drawers: drawerTexts,
  memoryDrawer: memoryDrawerTexts,
  automation: automationTexts,
  preview: previewTexts,
  outputs: outputsTexts,
  skills: skillsTexts,
  mcp: mcpTexts,
  skillImport: skillImportTexts,
  sharing: sharingTexts,
  auth: authTexts,
};

function mergeEntries(files: Record<string, TextEntries>): TextEntries {
  const merged: TextEntries = {};
  for (const [file, entries] of Object.entries(files)) {
    for (const [key, text] of Object.entries(entries)) {
      if (key in merged) throw new Error(`Duplicate text key ${key} in ${file}`);
      merged[key] = text;
    }
  }
  return merged;
}

export const catalogue: TextEntries = mergeEntries(entryFiles);

export type TextVars = Record<string, string | number>;

function fill(template: string, vars?: TextVars): string {
  if (!vars) return template;
  return template.replace(/\{(\w+)\}/g, (whole, name: string) =>
    name in vars ? String(vars[name]) : whole,
  );
}

/** The catalogue text of `key` in `lang`, with `{name}` placeholders filled from `vars`. */
export function t(key: string, lang: UiLanguage, vars?: TextVars): string {
  const entry: LocalizedText | undefined = catalogue[key];
  if (!entry) throw new Error(`Unknown text key ${key}`);
  return fill(pickText(lang, entry), vars);
}

/** The colon a chip uses between its label and value. */
export function chipColon(lang: UiLanguage): string {
  return lang === 'en' ? ': ' : '：';
}
