import { pickText } from '../frame/language';
import type { LocalizedText, TextEntries, UiLanguage } from './types';
import { errorTexts } from './entries/errors';
import { renderTexts } from './entries/render';
import { composerTexts } from './entries/composer';
import { frameTexts } from './entries/frame';
import { sessionTexts } from './entries/sessions';
import { chatTexts } from './entries/chat';
import { skillFlowTexts } from './entries/skillFlow';
import { drawerTexts } from './entries/drawers';

/**
 * The entry files the page needs from its start. The texts of a drawer, panel or dialog whose code is a
 * chunk of its own come with that chunk: their entry file registers itself (registerTexts) and every
 * module that names one of its keys imports it. A key may appear in one file only.
 */
export const entryFiles: Record<string, TextEntries> = {
  errors: errorTexts,
  render: renderTexts,
  composer: composerTexts,
  frame: frameTexts,
  sessions: sessionTexts,
  chat: chatTexts,
  skillFlow: skillFlowTexts,
  drawers: drawerTexts,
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

const registeredFiles = new Set(Object.keys(entryFiles));

/** Adds the texts of an entry file loaded with its area's chunk; a second registration of the file adds nothing. */
export function registerTexts(file: string, entries: TextEntries): TextEntries {
  if (registeredFiles.has(file)) return entries;
  for (const key of Object.keys(entries)) {
    if (key in catalogue) throw new Error(`Duplicate text key ${key} in ${file}`);
  }
  registeredFiles.add(file);
  Object.assign(catalogue, entries);
  return entries;
}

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
