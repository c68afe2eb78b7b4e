import { describe, expect, it } from 'vitest';
import { parseShareInstallLink, parseSkillImportInput, skillImportInputText, skillLibraryPage, SkillImportInputError } from './linkInput';
import { bytesToBase64, marketplacePackageFileName, sharedPackageFileName } from './packageFiles';

const outcome = (input: string) => {
  try {
    return parseSkillImportInput(input);
  } catch (error) {
    if (error instanceof SkillImportInputError) return error.code;
    throw error;
  }
};

describe('the link input', () => {
  it.each([
    ['  ab_12 ', { source: 'share_code', shareCode: 'ab_12' }],
    ['', 'SKILL_IMPORT_INPUT_REQUIRED'],
    ['ab 12', 'SKILL_IMPORT_INPUT_INVALID'],
    ['a'.repeat(128), { source: 'share_code', shareCode: 'a'.repeat(128) }],
    ['a'.repeat(129), 'SKILL_IMPORT_INPUT_INVALID'],
    ['ostrel-desktop://skill/install?id=x&share_code=y', { source: 'deeplink', shareCode: 'x' }],
    ['ostrel-desktop://skill/install/?id=a%20b&share_code=y', { source: 'deeplink', shareCode: 'y' }],
    ['ostrel-desktop://skill/install?id=a%20b', 'SKILL_IMPORT_DEEP_LINK_MISSING_SHARE_CODE'],
    ['ostrel-desktop://skill/other', 'SKILL_IMPORT_DEEP_LINK_UNSUPPORTED'],
    ['ostrel-desktop://auth/install?id=x', 'SKILL_IMPORT_DEEP_LINK_UNSUPPORTED'],
    ['https://host/marketplace/agent-skills/', 'SKILL_IMPORT_MARKETPLACE_LINK_INVALID'],
    ['https://host/marketplace/agent-skills/pdf%20tools', 'SKILL_IMPORT_MARKETPLACE_LINK_INVALID'],
    ['https://host/marketplace/agent-skills/a/b', 'SKILL_IMPORT_MARKETPLACE_LINK_INVALID'],
    ['https://host/marketplace/agent-skills/pdf.tools/', { source: 'open_platform_link', slug: 'pdf.tools', pageUrl: 'https://host/marketplace/agent-skills/pdf.tools/' }],
    ['https://host/marketplace/agent-skills/pdf%2Dtools', { source: 'open_platform_link', slug: 'pdf-tools', pageUrl: 'https://host/marketplace/agent-skills/pdf%2Dtools' }],
    ['https://host/s?share_code=ab', { source: 'shared_link', shareCode: 'ab' }],
    ['https://host/s', 'SKILL_IMPORT_SHARED_LINK_MISSING_SHARE_CODE'],
    ['https://host/s?share_code=a%20b', 'SKILL_IMPORT_SHARED_LINK_MISSING_SHARE_CODE'],
    ['ftp://host/s?share_code=ab', 'SKILL_IMPORT_INPUT_INVALID'],
  ])('%j gives %j', (input, expected) => {
    expect(outcome(input)).toEqual(expected);
  });

  it('refuses an Open Platform page where a share is needed, and names the library page in its texts', () => {
    expect(parseShareInstallLink('ostrel-desktop://skill/install?share_code=ab_12')).toEqual({ source: 'deeplink', shareCode: 'ab_12' });
    expect(() => parseShareInstallLink('https://h/marketplace/agent-skills/x')).toThrow('SKILL_IMPORT_NOT_SHARED_LINK');
    expect(skillLibraryPage('https://open.example//')).toBe('https://open.example/marketplace/agent-skills');
    expect(skillLibraryPage('')).toBe('{open_domain}/marketplace/agent-skills');
    const error = new SkillImportInputError('SKILL_IMPORT_MARKETPLACE_LINK_INVALID');
    expect(skillImportInputText(error, 'en', skillLibraryPage('https://o'))).toBe(
      'Open Platform skill page links must include /marketplace/agent-skills/<slug>, for example https://o/marketplace/agent-skills/<slug>.');
    expect(skillImportInputText(new SkillImportInputError('SKILL_IMPORT_NOT_SHARED_LINK'), 'zh', '')).toBe('该链接不是分享链接。');
    expect(skillImportInputText(new Error('other'), 'en', '')).toBeNull();
  });
});

describe('downloaded package files', () => {
  it.each([
    ["attachment; filename*=UTF-8''r%C3%A9sum%C3%A9", 'résumé.zip'],
    ['attachment; filename="pdf tools.skill"; filename*=UTF-8\'en\'pdf%20tools.zip', 'pdf tools.zip'],
    ['attachment; filename="my; skill.zip"', 'my; skill.zip'],
    ['attachment; filename=plain', 'plain.zip'],
    [null, 'pdf-tools.zip'],
    ['attachment', 'pdf-tools.zip'],
    ['attachment; filename="a/b\\\\c"', 'a-b-c.zip'],
    ['attachment; filename="x.SKILL"', 'x.SKILL'],
    ["attachment; filename*=UTF-8''bad%E0%A4%A", 'bad%E0%A4%A.zip'],
    ['attachment; filename="a\u0001b.zip"', 'ab.zip'],
  ])('Content-Disposition %j names the package %j', (header, expected) => {
    expect(marketplacePackageFileName(header, 'pdf-tools', 'slug')).toBe(expected);
  });

  it('falls back to the slug, then a fixed name; a share to its title, then its code', () => {
    expect(marketplacePackageFileName(null, ' ', 'pdf.tools')).toBe('pdf.tools.zip');
    expect(marketplacePackageFileName(null, '', '')).toBe('marketplace-skill.zip');
    expect(sharedPackageFileName({ original_filename: 'notes.skill', share_title: 'Notes' }, 'k1')).toBe('notes.skill');
    expect(sharedPackageFileName({ original_filename: '', share_title: 'Notes' }, 'k1')).toBe('Notes');
    expect(sharedPackageFileName({}, 'k1')).toBe('k1.skill');
  });

  it('encodes every length and tail as the platform encoder does', () => {
    for (const length of [0, 1, 8191, 8192, 8193, 3 * 8192 + 5]) {
      const bytes = Uint8Array.from({ length }, (_, i) => (i * 131 + 7) & 255);
      expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
    }
  });
});
