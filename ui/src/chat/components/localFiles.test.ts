import { describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../../bridge/bridge';
import type { PagePlace } from '../../frame/shell';
import { createLocalFiles, type LocalFilesPage } from './localFiles';

const context = { sessionId: 's1', localBaseDir: '/ws' };

function fakeInvoke(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: [string, Record<string, unknown>][] = [];
  const invoke = (async (command: string, args: Record<string, unknown> = {}) => {
    calls.push([command, args]);
    return answers[command]?.(args);
  }) as Invoke;
  return { invoke, calls };
}

const fail = (message: string) => () => {
  throw new Error(message);
};

describe('local file operations', () => {
  const page = (place: PagePlace, extra: Partial<LocalFilesPage> = {}) => {
    const reported: string[] = [];
    return { reported, page: { place: () => place, report: (text: string) => void reported.push(text), ...extra } };
  };

  it('opens a path with its request in the desktop window, and does nothing without a core', async () => {
    const { invoke, calls } = fakeInvoke({});
    const desktop = page('window');
    await createLocalFiles(invoke, desktop.page).open('@session/outputs/a.md', context);
    expect(calls).toEqual([['open_file_in_default_app', { path: '/ws/outputs/a.md', sessionId: 's1', baseDir: '/ws' }]]);
    expect(desktop.reported).toEqual(['']);
    const outside = fakeInvoke({});
    await createLocalFiles(outside.invoke, page('none').page).open('a.md', context);
    expect(outside.calls).toEqual([]);
  });

  it('reveals a path that will not open, and says why on the page when that fails too', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const revealed = fakeInvoke({ open_file_in_default_app: fail('File not found: /ws/a.md') });
    const quiet = page('window');
    await createLocalFiles(revealed.invoke, quiet.page).open('/ws/a.md', context);
    expect(revealed.calls.map(([command]) => command)).toEqual(['open_file_in_default_app', 'reveal_path_in_file_manager']);
    expect(quiet.reported).toEqual(['']);

    const neither = fakeInvoke({ open_file_in_default_app: fail('File not found: /ws/a.md'), reveal_path_in_file_manager: fail('no manager') });
    const told = page('window');
    await expect(createLocalFiles(neither.invoke, told.page).open('/ws/a.md', context)).resolves.toBeUndefined();
    expect(told.reported).toEqual(['File not found: /ws/a.md']);
    expect(errors.mock.calls.map(([text, error]) => [text, (error as Error).message])).toEqual([
      ['Failed to reveal local path:', 'no manager'],
      ['Failed to open local path:', 'File not found: /ws/a.md'],
    ]);
    errors.mockRestore();
  });

  it('in a browser opens through the page (a preview tab or a download), never the default application', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { invoke, calls } = fakeInvoke({});
    const asked: unknown[] = [];
    const opened = page('browser', { openInBrowser: async (_invoke, request) => void asked.push(request) });
    await createLocalFiles(invoke, opened.page).open('@session/outputs/hello.html', context);
    expect(asked).toEqual([{ path: '/ws/outputs/hello.html', sessionId: 's1', baseDir: '/ws' }]);
    expect(calls).toEqual([]);

    const refused = page('browser', { openInBrowser: async () => Promise.reject(new Error("'site' cannot be opened in the browser: it is a folder.")) });
    await createLocalFiles(invoke, refused.page).open('/ws/site', context);
    expect(refused.reported).toEqual(["'site' cannot be opened in the browser: it is a folder."]);
    vi.restoreAllMocks();
  });

  it('shares one preview load per request and tries a failed one again', async () => {
    let fails = true;
    const { invoke, calls } = fakeInvoke({
      read_local_image_preview: () => (fails ? { dataUrl: '' } : { dataUrl: 'data:image/png;base64,AA' }),
    });
    const files = createLocalFiles(invoke, { place: () => 'window', report: () => {} });
    const first = [files.imagePreview('a.png', context), files.imagePreview('a.png', context)];
    await expect(Promise.all(first)).rejects.toThrow('Preview unavailable');
    expect(calls).toHaveLength(1);
    fails = false;
    await expect(files.imagePreview('a.png', context)).resolves.toBe('data:image/png;base64,AA');
    await files.imagePreview('a.png', context);
    await files.imagePreview('a.png', { ...context, localBaseDirs: ['/mnt'] });
    expect(calls).toHaveLength(3);
  });
});
