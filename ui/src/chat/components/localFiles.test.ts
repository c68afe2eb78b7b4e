import { describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../../bridge/bridge';
import { createLocalFiles } from './localFiles';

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
  it('opens a path with its request, and does nothing outside the desktop shell', async () => {
    const { invoke, calls } = fakeInvoke({});
    await createLocalFiles(invoke, () => true).open('@session/outputs/a.md', context);
    expect(calls).toEqual([['open_file_in_default_app', { path: '/ws/outputs/a.md', sessionId: 's1', baseDir: '/ws' }]]);
    const outside = fakeInvoke({});
    await createLocalFiles(outside.invoke, () => false).open('a.md', context);
    expect(outside.calls).toEqual([]);
  });

  it('reveals a path that will not open, and only logs when that fails too', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const revealed = fakeInvoke({ open_file_in_default_app: fail('File not found: /ws/a.md') });
    await createLocalFiles(revealed.invoke, () => true).open('/ws/a.md', context);
    expect(revealed.calls.map(([command]) => command)).toEqual(['open_file_in_default_app', 'reveal_path_in_file_manager']);
    expect(errors).not.toHaveBeenCalled();

    const neither = fakeInvoke({ open_file_in_default_app: fail('File not found: /ws/a.md'), reveal_path_in_file_manager: fail('no manager') });
    await expect(createLocalFiles(neither.invoke, () => true).open('/ws/a.md', context)).resolves.toBeUndefined();
    expect(errors.mock.calls.map(([text, error]) => [text, (error as Error).message])).toEqual([
      ['Failed to open local path:', 'File not found: /ws/a.md'],
      ['Failed to reveal local path:', 'no manager'],
    ]);
    errors.mockRestore();
  });

  it('shares one preview load per request and tries a failed one again', async () => {
    let fails = true;
    const { invoke, calls } = fakeInvoke({
      read_local_image_preview: () => (fails ? { dataUrl: '' } : { dataUrl: 'data:image/png;base64,AA' }),
    });
    const files = createLocalFiles(invoke, () => true);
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
