import { describe, expect, it } from 'vitest';
import type { ChatAttachment } from '../chat/progress/types';
import { checkRepairSubmit, comparablePackagePath } from './repairChecks';
import { skillFlowAttachment, skillFlowContext, skillFlowPrompt } from './skillFlow';

const repair = (paths: Record<string, string>) => ({ kind: 'skill_flow', mode: 'repair_package', source: 'sidebar', ...paths });
const file = (path: string, name = path.split('/').pop()!): ChatAttachment => ({ id: path, name, path });
const LOST = 'skill.package.repair.context_dropped_before_submit';
const CONFLICT = 'skill.package.repair.conflicting_package_attachment';

describe('the repair checks at send', () => {
  it.each<[string, boolean, Record<string, unknown> | null, ChatAttachment[], string | null]>([
    ['the bound package goes', true, repair({ package_path: '/tmp/p.zip' }), [file('/tmp/p.zip')], null],
    ['a repaired copy counts as bound', true, repair({ package_path: '/a/p.zip', repaired_package_path: '/a/p.fixed.zip' }), [file('/a/p.fixed.zip')], null],
    ['"/private/tmp" matches "/tmp"', true, repair({ package_path: '/private/tmp/p.zip' }), [file('/tmp/p.zip/')], null],
    ['backslashes and case of the extension', true, repair({ original_package_path: 'C:\\u\\p.ZIP' }), [file('C:/u/p.ZIP')], null],
    ['other files ride along', true, repair({ package_path: '/tmp/p.zip' }), [file('/tmp/p.zip'), file('/home/u/notes.pdf')], null],
    ['the context was dropped', true, null, [file('/tmp/p.zip')], LOST],
    ['a repair flow without any path', false, repair({ package_path: '  ' }), [], LOST],
    ['a second package', true, repair({ package_path: '/tmp/p.zip' }), [file('/tmp/p.zip'), file('/home/u/other.skill')], CONFLICT],
    ['a package named .zip at another path', true, repair({ package_path: '/tmp/p.zip' }), [file('/home/u/blob', 'p.zip')], CONFLICT],
    ['"/private/home" is not a temp path', true, repair({ package_path: '/home/p.zip' }), [file('/private/home/p.zip')], CONFLICT],
    ['no flow, nothing expected', false, null, [file('/home/u/a.zip')], null],
  ])('%s', (_, repairExpected, flowContext, attachments, event) => {
    const check = checkRepairSubmit({ repairExpected, flowContext, attachments });
    if (event === null) {
      expect(check.kind).toBe('send');
      return;
    }
    expect(check).toMatchObject({ kind: 'blocked', event });
  });

  it('gives the events their fields, and sends a repair flow but no context of another kind', () => {
    const flow = repair({ package_path: '/tmp/p.zip', repaired_package_path: '/tmp/q.zip' });
    expect(checkRepairSubmit({ repairExpected: true, flowContext: flow, attachments: [file('/tmp/p.zip'), file('/x/y.skill'), file('/x/n.pdf')] })).toEqual({
      kind: 'blocked', textKey: 'composer.repair.conflictingPackage', event: CONFLICT,
      fields: { source: 'sidebar', has_package_path: true, has_original_package_path: false, has_repaired_package_path: true,
        attachment_count: 3, package_attachment_count: 2 },
    });
    expect(checkRepairSubmit({ repairExpected: true, flowContext: null, attachments: [] })).toMatchObject({
      textKey: 'composer.repair.contextLost', fields: { source: 'sidebar', has_package_path: false, attachment_count: 0, package_attachment_count: 0 },
    });
    expect(checkRepairSubmit({ repairExpected: false, flowContext: flow, attachments: [] })).toEqual({ kind: 'send', flowContext: flow });
    expect(checkRepairSubmit({ repairExpected: false, flowContext: { kind: 'other' }, attachments: [] })).toEqual({ kind: 'send' });
    expect(comparablePackagePath(' /private/var/folders/x.zip/ ')).toBe('/var/folders/x.zip');
  });
});

describe('the package repair flow', () => {
  it.each<[Record<string, string>, string]>([
    [{ packageName: 'pkg.zip', errorMessage: 'missing SKILL.md', repairSummary: 'Moved files.' },
      'Help me repair the installation issue for the skill package I uploaded. Target package: pkg.zip.\nCurrent preview failure: missing SKILL.md\n'
      + 'Existing repair summary: Moved files.\nPlease figure out why it cannot be installed, keep the fix minimal, and explain what is already fixed, '
      + 'what still needs attention, and how to finish the installation.'],
    [{}, 'Help me repair the installation issue for the skill package I uploaded. Target package: [uploaded skill package].\nPlease figure out'],
  ])('builds the prompt from %j', (fields, start) => {
    expect(skillFlowPrompt({ mode: 'repair_package', ...fields }, 'en').startsWith(start)).toBe(true);
  });

  it('trims the context, leaves empty texts out and attaches the package by its path', () => {
    const request = {
      mode: 'repair_package' as const, packagePath: ' /tmp/p.zip ', originalPackagePath: '/tmp/p.zip', repairedPackagePath: '', errorMessage: ' bad ',
      packageIssue: { kind: 'root_package_issue', failing_path: 'a', hint: 'h' },
    };
    expect(skillFlowContext(request)).toEqual({
      kind: 'skill_flow', mode: 'repair_package', source: 'sidebar', package_ref: '@package', package_path: '/tmp/p.zip',
      original_package_path: '/tmp/p.zip', error_message: 'bad', package_issue: { kind: 'root_package_issue', failing_path: 'a', hint: 'h' },
    });
    expect(skillFlowAttachment(request, 'a1')).toEqual({ id: 'a1', name: 'p.zip', path: '/tmp/p.zip', source: 'picker', mimeType: 'application/zip' });
    expect(skillFlowContext({ mode: 'update', skillName: 'x' })).toBeNull();
    expect(skillFlowAttachment({ mode: 'repair_package' }, 'a1')).toBeNull();
  });
});
