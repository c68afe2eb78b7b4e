import { describe, expect, it } from 'vitest';
import { catalogue, chipColon, t } from './catalogue';
import { UI_LANGUAGES } from './types';

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('text catalogue', () => {
  it('has every key in every language, with the same placeholders', () => {
    const problems: string[] = [];
    for (const [key, entry] of Object.entries(catalogue)) {
      for (const lang of UI_LANGUAGES) {
        const text = entry[lang];
        if (typeof text !== 'string' || text.trim() === '') problems.push(`${key}: no ${lang}`);
        else if (placeholders(text).join() !== placeholders(entry.en).join()) problems.push(`${key}: ${lang} placeholders`);
      }
    }
    expect(problems).toEqual([]);
  });

  it('fills placeholders and refuses unknown keys', () => {
    expect(t('failure.network', 'en')).toMatch(/^Network issue/);
    expect(() => t('no.such.key', 'en')).toThrow('Unknown text key no.such.key');
    expect(chipColon('en')).toBe(': ');
    expect(chipColon('ja')).toBe('：');
  });
});
