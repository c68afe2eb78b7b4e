import { describe, expect, it } from 'vitest';
import { UPLOAD_CHUNK_BYTES, uploadErrorText, uploadFile, type UploadSource } from './fileUpload';
import type { Invoke } from './bridge';

function source(name: string, bytes: Uint8Array, failAt?: number): UploadSource {
  return {
    name,
    size: bytes.length,
    slice: (start, end) => ({
      arrayBuffer: async () => {
        if (failAt !== undefined && start >= failAt) throw new Error('NotReadableError: the file changed');
        return bytes.slice(start, end).buffer;
      },
    }),
  };
}

function recordingCore(refuse?: (command: string, args: Record<string, unknown>) => string | undefined) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const invoke = (async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const refusal = refuse?.(command, args);
    if (refusal) throw new Error(refusal);
    if (command === 'begin_file_upload') return 'u-1';
    if (command === 'finish_file_upload') return { name: 'scan.pdf', path: '/ws/uploads/files/u-1/scan.pdf', size: 5 };
    return null;
  }) as Invoke;
  return { calls, invoke };
}

describe('sending a file the page holds to the core', () => {
  it('announces it, sends its bytes in order in chunks with their offsets, and answers the saved file', async () => {
    const bytes = new Uint8Array(UPLOAD_CHUNK_BYTES * 2 + 3).map((_, i) => i % 251);
    const core = recordingCore();
    const saved = await uploadFile(core.invoke, source('scan.pdf', bytes), 'attachment', 'session-1');
    expect(saved.path).toBe('/ws/uploads/files/u-1/scan.pdf');
    expect(core.calls.map((c) => c.command)).toEqual(['begin_file_upload', 'append_file_upload', 'append_file_upload', 'append_file_upload', 'finish_file_upload']);
    expect(core.calls[0].args).toEqual({ purpose: 'attachment', name: 'scan.pdf', size: bytes.length, sessionId: 'session-1' });
    const appends = core.calls.filter((c) => c.command === 'append_file_upload');
    expect(appends.map((c) => c.args.offset)).toEqual([0, UPLOAD_CHUNK_BYTES, UPLOAD_CHUNK_BYTES * 2]);
    const sent = Buffer.concat(appends.map((c) => Buffer.from(String(c.args.dataBase64), 'base64')));
    expect(sent.equals(Buffer.from(bytes))).toBe(true);
  });

  it('cancels the upload when the file cannot be read, and passes the core refusal on in words', async () => {
    const core = recordingCore();
    const bytes = new Uint8Array(UPLOAD_CHUNK_BYTES + 1);
    await expect(uploadFile(core.invoke, source('moved.pdf', bytes, UPLOAD_CHUNK_BYTES), 'attachment')).rejects.toThrow('the file changed');
    expect(core.calls.map((c) => c.command)).toEqual(['begin_file_upload', 'append_file_upload', 'cancel_file_upload']);
    expect(core.calls[0].args).not.toHaveProperty('sessionId');

    const refusing = recordingCore((command) =>
      command === 'begin_file_upload' ? "UPLOAD_TOO_LARGE: 'big.zip' is 25.0 MB; a skill package can be at most 20.0 MB" : undefined);
    const refusal = await uploadFile(refusing.invoke, source('big.zip', new Uint8Array(3)), 'skill_package').catch((e: unknown) => e);
    expect(uploadErrorText(refusal)).toBe("'big.zip' is 25.0 MB; a skill package can be at most 20.0 MB");
    expect(refusing.calls.map((c) => c.command)).toEqual(['begin_file_upload']);
  });
});
