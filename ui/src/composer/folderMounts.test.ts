import { describe, expect, it, vi } from 'vitest';
import type { SessionFolderMountView } from '../chat/store/records';
import { failureMessage } from './failureMessage';
import { addFolders, folderMountTooltip, removeFolderMount, type AddFolderInput } from './folderMounts';

const mount = (mountId: string, fields: Partial<SessionFolderMountView> = {}): SessionFolderMountView => ({
  mountId, handle: `@folder:${mountId}`, label: mountId, rootPath: `/work/${mountId}`, writable: true, selectedAt: 1, available: true, missingReason: null, ...fields,
});

describe('failureMessage', () => {
  it.each([
    ['the text of an error', new Error('disk full'), 'disk full'],
    ['the message of a JSON object inside the text', new Error('E_PICK: {"code":"x","message":"Folder is not readable"}'), 'Folder is not readable'],
    ['the text when the object has no message', 'failed {"code":"x"}', 'failed {"code":"x"}'],
    ['the text when the braces hold no JSON', 'odd {text}', 'odd {text}'],
    ['the fallback for an empty text', new Error('  '), 'fallback'],
    ['the fallback for nothing', undefined, 'fallback'],
  ])('%s', (_name, error, expected) => {
    expect(failureMessage(error, 'fallback')).toBe(expected);
  });
});

describe('working folders', () => {
  it('shows label, root path and the missing reason in the tooltip', () => {
    expect(folderMountTooltip(mount('docs', { available: false, missingReason: 'Folder was moved' }))).toBe('docs\n/work/docs\nFolder was moved');
    expect(folderMountTooltip(mount('docs'))).toBe('docs\n/work/docs');
  });

  it.each([
    ['ignored while blocked', { blocked: true, sessionId: 's', addFolderMounts: vi.fn() }, null],
    ['without a session', { blocked: false, sessionId: null, addFolderMounts: vi.fn() }, 'The session is still initializing. Please try again in a moment.'],
    ['outside the desktop shell', { blocked: false, sessionId: 's' }, 'Folder mounts are only available in the desktop app.'],
    ['added', { blocked: false, sessionId: 's', addFolderMounts: vi.fn().mockResolvedValue([]) }, ''],
    ['a failure with its message', { blocked: false, sessionId: 's', addFolderMounts: vi.fn().mockRejectedValue(new Error('Picker busy')) }, 'Picker busy'],
    ['a failure without a message', { blocked: false, sessionId: 's', addFolderMounts: vi.fn().mockRejectedValue(new Error('')) }, 'Failed to add folder. Please try again.'],
  ] as [string, AddFolderInput, string | null][])('adding folders: %s', async (_name, input, expected) => {
    expect(await addFolders(input, 'en')).toBe(expected);
    if (input.addFolderMounts && (input.blocked || !input.sessionId)) expect(input.addFolderMounts).not.toHaveBeenCalled();
  });

  it('removing one keeps every other mount id, and a failure gives its message or the fallback', async () => {
    const replace = vi.fn().mockResolvedValue([]);
    expect(await removeFolderMount([mount('a'), mount('b'), mount('c')], 'b', replace, 'en')).toBe('');
    expect(replace).toHaveBeenCalledWith(['a', 'c']);
    expect(await removeFolderMount([mount('a')], 'a', vi.fn().mockRejectedValue(undefined), 'en')).toBe('Failed to update working folders. Please try again.');
    expect(await removeFolderMount([mount('a')], 'a', vi.fn().mockRejectedValue(new Error('{"message":"Mount is in use"}')), 'zh')).toBe('Mount is in use');
  });
});
