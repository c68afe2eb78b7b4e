import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { catalogue, chipColon, entryFiles, registerTexts, t } from './catalogue';
import { UI_LANGUAGES, type TextEntries } from './types';

// Every entry file, so the checks below see the texts of the areas loaded later too.
const entryModules = import.meta.glob<Record<string, TextEntries>>(['./entries/*.ts', '!./entries/*.test.ts'], { eager: true });
const fileName = (modulePath: string) => path.basename(modulePath, '.ts');
const laterFiles = Object.keys(entryModules).map(fileName).filter((file) => !(file in entryFiles));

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

  it('adds a file loaded later once, and refuses a key that another file has', () => {
    expect(laterFiles.length).toBeGreaterThan(0);
    const [file] = laterFiles;
    const [texts] = Object.values(entryModules[`./entries/${file}.ts`]);
    expect(registerTexts(file, texts)).toBe(texts);
    expect(() => registerTexts('another', { 'failure.network': { en: 'x', zh: 'x', ja: 'x' } })).toThrow(
      'Duplicate text key failure.network in another',
    );
  });

  it('fills placeholders and refuses unknown keys', () => {
    expect(t('failure.network', 'en')).toMatch(/^Network issue/);
    expect(() => t('no.such.key', 'en')).toThrow('Unknown text key no.such.key');
    expect(chipColon('en')).toBe(': ');
    expect(chipColon('ja')).toBe('：');
  });
});

// The texts of an area whose code is a chunk of its own come with that chunk: a module naming one of
// its keys, literally or as the start of a built key, must import the entry file itself.
describe('texts loaded with their area', () => {
  const src = path.resolve(__dirname, '..');
  const sources: [string, string][] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const full = path.join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !full.includes(`${path.sep}i18n${path.sep}`)) {
        sources.push([path.relative(src, full), readFileSync(full, 'utf8')]);
      }
    }
  };
  walk(src);

  it('is imported by every module that names one of its keys', () => {
    const missing: string[] = [];
    for (const file of laterFiles) {
      const keys = Object.keys(Object.values(entryModules[`./entries/${file}.ts`])[0]);
      const starts = new Set(keys.flatMap((key) => key.split('.').slice(1).map((_, i) => key.split('.').slice(0, i + 1).join('.') + '.')));
      for (const [name, text] of sources) {
        const names = keys.some((key) => text.includes(`'${key}'`) || text.includes(`"${key}"`) || text.includes(`\`${key}\``)) ||
          [...starts].some((start) => text.includes(`\`${start}\${`) || text.includes(`'${start}' +`));
        if (names && !new RegExp(`i18n/entries/${file}['"]`).test(text)) missing.push(`${name} names ${file} texts`);
      }
    }
    expect(missing).toEqual([]);
  });
});
