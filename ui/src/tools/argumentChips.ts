import { t } from '../i18n/catalogue';
import '../i18n/entries/tools';
import type { UiLanguage } from '../i18n/types';
import { cut } from '../text/cut';
import { countOf, type Json } from './toolEntry';
import { humanizeToolName } from './toolNames';

export interface Chip {
  text: string;
  /** The full value, shown as tooltip when the chip shows it cut. */
  title?: string;
}

type Rule = { keys: string[]; key: string; form: 'value' | 'count' | 'tool' };

const RULES: Rule[] = [
  { keys: ['query', 'semantic_query', 'semanticQuery'], key: 'tools.chip.query', form: 'value' },
  { keys: ['pattern'], key: 'tools.chip.pattern', form: 'value' },
  { keys: ['url'], key: 'tools.chip.url', form: 'value' },
  { keys: ['path', 'path_ref'], key: 'tools.chip.path', form: 'value' },
  { keys: ['dest', 'dest_ref'], key: 'tools.chip.target', form: 'value' },
  { keys: ['tool_name', 'original_name'], key: 'tools.chip.toolArg', form: 'tool' },
  { keys: ['tool_names'], key: 'tools.chip.toolsCount', form: 'count' },
  { keys: ['keys'], key: 'tools.chip.keysCount', form: 'count' },
  { keys: ['keywords'], key: 'tools.chip.keywordsCount', form: 'count' },
  { keys: ['images'], key: 'tools.chip.imagesCount', form: 'count' },
  { keys: ['count', 'limit', 'max_results'], key: 'tools.chip.count', form: 'count' },
];

/** A chip of a label template and a value cut to `limit`, keeping the full value as tooltip when cut. */
export function valueChip(key: string, value: unknown, limit: number, lang: UiLanguage, vars: Json = {}): Chip {
  const full = String(value ?? '').replace(/\s+/g, ' ').trim();
  const shown = cut(full, limit);
  const text = t(key, lang, { ...(vars as Record<string, string>), value: shown });
  return shown === full ? { text } : { text, title: full };
}

function scalarValue(value: unknown): string | null {
  if (typeof value === 'string') return value.trim() === '' ? null : value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return null;
}

/** Generic chips from the common argument keys, at most one per rule. */
export function buildToolArgumentChips(args: Json, lang: UiLanguage, limit = 4): Chip[] {
  const chips: Chip[] = [];
  for (const rule of RULES) {
    if (chips.length >= limit) break;
    const key = rule.keys.find((candidate) => candidate in args && args[candidate] !== null && args[candidate] !== undefined);
    if (!key) continue;
    const value = args[key];
    let chip: Chip | null = null;
    if (rule.form === 'count') {
      const count = countOf(value);
      chip = count === null ? null : { text: t(rule.key, lang, { count }) };
    } else {
      const scalar = scalarValue(value);
      if (scalar !== null) {
        const shown = rule.form === 'tool' ? humanizeToolName(scalar) : scalar;
        chip = typeof value === 'string' ? valueChip(rule.key, shown, 40, lang) : { text: t(rule.key, lang, { value: shown }) };
      }
    }
    if (chip && !chips.some((existing) => existing.text === chip!.text)) chips.push(chip);
  }
  return chips;
}
