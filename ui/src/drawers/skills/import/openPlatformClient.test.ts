import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startOpenPlatformDouble, type OpenPlatformDouble } from '../../../../e2e/support/openPlatformDouble';
import { ApiError } from '../../../services/apiError';
import { importFailureText } from './importTexts';
import { createOpenPlatformClient } from './openPlatformClient';

let double: OpenPlatformDouble;
beforeAll(async () => {
  double = await startOpenPlatformDouble();
  double.seed({ id: 7, slug: 'pdf.tools', name: ' pdf-tools ', title: '', current_version: '1.2.0', content: Buffer.from('PK-bytes'),
    contentDisposition: "attachment; filename*=UTF-8''pdf%20tools" });
});
afterAll(() => double.stop());

const client = (address: string | undefined = double.baseUrl) =>
  createOpenPlatformClient({ fetch, getEnvConfig: async () => ({ open_service_domain: address }), getCommonHeaders: async () => ({ 'x-quillop-from': 'desktop' }) });

const failureOf = async (run: () => Promise<unknown>) => run().then(() => null, (error: unknown) => error);

describe('the Open Platform client', () => {
  it('reads a detail and downloads its package by id without a credential', async () => {
    const reply = await client().getSkillDetail(' pdf.tools ');
    expect(reply.data).toMatchObject({ id: 7, name: 'pdf-tools', title: 'pdf-tools', current_version: '1.2.0', install_count: 3, tags: [] });
    const pkg = await client().downloadSkillPackage(7);
    expect(Buffer.from(pkg.bytes).toString()).toBe('PK-bytes');
    expect(pkg.contentDisposition).toBe("attachment; filename*=UTF-8''pdf%20tools");
    const sent = double.requests().slice(-2);
    expect(sent.map((r) => r.path)).toEqual(['/manager/skills/pdf.tools', '/manager/skills/download/7']);
    expect(sent.every((r) => r.headers.authorization === undefined && r.headers.apikey === undefined && r.headers['x-quillop-from'] === 'desktop')).toBe(true);
  });

  it.each([
    ['a missing skill', () => client().getSkillDetail('gone'), 'The Open Platform skill does not exist or is no longer available.'],
    ['a detail envelope without data', async () => {
      double.override('/manager/skills/empty', { status: 200, body: { status: true, error_code: 0, error_msg: null, data: null } });
      return client().getSkillDetail('empty');
    }, 'The Open Platform skill details are unavailable, so it cannot be installed right now.'],
    ['a plain-text download failure', async () => {
      double.override('/manager/skills/download/7', { status: 500, body: 'oops', contentType: 'text/plain' });
      return client().downloadSkillPackage(7);
    }, 'Failed to download the Open Platform skill package. Try again later.'],
    ['a JSON download failure', async () => {
      double.override('/manager/skills/download/7', { status: 500, body: { error_msg: 'quota' } });
      return client().downloadSkillPackage(7);
    }, 'quota'],
    ['no service address', () => client('').getSkillDetail('pdf.tools'), 'The open platform service has no address in this build.'],
  ])('maps %s to its text', async (_name, run, text) => {
    const error = await failureOf(run);
    expect(error).toBeInstanceOf(Error);
    expect(importFailureText(error, 'skillImport.error.marketplace', 'en', { marketplace: true })).toBe(text);
  });

  it('checks the detail envelope: data when status is true', async () => {
    double.override('/manager/skills/empty', { status: 200, body: { status: true, error_code: 0, error_msg: null } });
    await expect(client().getSkillDetail('empty')).rejects.toThrow('Invalid marketplace skill detail response: data: Required when status is true');
    double.override('/manager/skills/refused', { status: 200, body: { status: false, error_code: 9, error_msg: ' off ' } });
    expect(await client().getSkillDetail('refused')).toMatchObject({ status: false, error_msg: 'off' });
    const missing = await failureOf(() => client().getSkillDetail('gone'));
    expect(missing).toBeInstanceOf(ApiError);
    expect((missing as ApiError).httpStatus).toBe(404);
  });
});
