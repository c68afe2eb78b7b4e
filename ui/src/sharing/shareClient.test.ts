import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startShareServiceDouble, type ShareServiceDouble } from '../../e2e/support/shareServiceDouble';
import { ApiError } from '../services/apiError';
import { createCommonHeaders } from '../services/serviceClient';
import { createShareClient, type ShareClientDeps } from './shareClient';

let double: ShareServiceDouble;
beforeAll(async () => {
  double = await startShareServiceDouble();
});
afterAll(() => double.stop());

const reportBytes = Buffer.from('<html><body>report</body></html>');
const calls: Array<[string, unknown]> = [];

function client(overrides: Partial<ShareClientDeps> & { address?: string } = {}) {
  const invoke = (async (command: string, args?: unknown) => {
    calls.push([command, args]);
    if (command === 'get_telemetry_device_id') return 'device-9';
    if (command === 'prepare_shared_resource_upload_file') {
      return { filename: 'report.html', content_type: 'text/html', file_size: reportBytes.length, data_base64: reportBytes.toString('base64') };
    }
    throw new Error(`unexpected ${command}`);
  }) as ShareClientDeps['invoke'];
  return createShareClient({
    invoke,
    fetch,
    getEnvConfig: async () => ({ tessmar_domain: overrides.address ?? double.baseUrl }),
    getCommonHeaders: createCommonHeaders(invoke),
    resolveConnectCredential: async () => ({ value: double.credential, source: 'quillop_api_key' }),
    inShell: () => true,
    accountInfo: () => ({ user_name: '  ', email: ' ann@example.com ', user_id: 'u1' }),
    ...overrides,
  });
}

const since = () => {
  const start = double.requests().length;
  return () => double.requests().slice(start);
};

describe('generating a share against the service', () => {
  it('sends the fields in order without passcode or expiry for "No passcode" and "never"', async () => {
    const seen = since();
    const reply = await client().generateSharedResource({
      session_id: 's1', file_path: 'report.html', share_title: ' Report ', description: '', generate_passcode: false, passcode: 'abc123', expires_days: null,
    });
    expect(reply.status).toBe(true);
    expect(reply.data).toMatchObject({ share_type: 'html', passcode: '', passcode_required: false, expires_at: null });
    const [request] = seen();
    expect(request?.path).toBe('/hub/file-shares/html/generate');
    expect(request?.fields?.map(([name]) => name)).toEqual(['file', 'title', 'description', 'sharer_name', 'generate_passcode']);
    const fields = Object.fromEntries(request!.fields!);
    expect(fields.file).toEqual({ filename: 'report.html', type: 'text/html', size: reportBytes.length, text: reportBytes.toString() });
    expect(fields).toMatchObject({ title: 'Report', description: '', sharer_name: 'ann@example.com', generate_passcode: 'false' });
    expect(request?.headers).toMatchObject({
      accept: 'application/json',
      'x-quillop-from': 'ostrel-desktop',
      'x-requested-with': 'XMLHttpRequest',
      'x-signature-id': 'device-9',
      authorization: `Bearer ${double.credential}`,
    });
  });

  it('sends expires_days and the custom passcode last', async () => {
    const seen = since();
    const reply = await client().generateSharedResource({ session_id: 's1', file_path: 'report.html', share_title: 'R', expires_days: 90, passcode: 'Abc123' });
    expect(reply.data?.passcode).toBe('Abc123');
    const fields = seen()[0]!.fields!;
    expect(fields.slice(4)).toEqual([['generate_passcode', 'true'], ['expires_days', '90'], ['passcode', 'Abc123']]);
  });

  it.each([
    ['a failed request check', {}, { session_id: '' }, 'Invalid shared resource generate request.session_id: must not be empty'],
    ['outside the desktop shell', { inShell: () => false }, {}, 'shared resource generation is only available in the desktop app.'],
    ['without the service address', { address: '  ' }, {}, 'The file share service has no address in this build.'],
  ])('fails before any request with %s', async (_name, deps, request, text) => {
    const seen = since();
    calls.length = 0;
    await expect(client(deps).generateSharedResource({ session_id: 's1', file_path: 'a.html', ...request })).rejects.toThrow(text);
    expect(seen()).toEqual([]);
    expect(calls.map(([command]) => command)).not.toContain('prepare_shared_resource_upload_file');
  });
});

describe('reading and changing shares', () => {
  it('lists with the normalised query and hands a refusing envelope back as a reply', async () => {
    double.seed({ share_code: 'k1', share_type: 'skill', title: 'Skill one' });
    const seen = since();
    const page = await client().listSharedResources({ share_type: 'skill', page: 0, size: 500, status: 'outdated' });
    expect(seen()[0]?.body).toEqual({ keyword: '', status: '', page: 1, size: 100 });
    expect(page.data?.items.map((item) => item.share_title)).toContain('Skill one');
    double.override('POST /hub/file-shares/html/list', { status: 200, body: { status: false, error_code: 77, error_msg: ' busy ' } });
    const refused = await client().listSharedResources();
    expect(refused).toMatchObject({ status: false, error_code: 77, error_msg: 'busy', error_params: {} });
  });

  it('answers the empty page outside the shell without a request', async () => {
    const seen = since();
    expect(await client({ inShell: () => false }).listSharedResources({ page: 3 })).toEqual({
      status: true, error_code: 0, error_msg: null, error_params: {}, data: { page: 3, size: 20, total: 0, items: [] },
    });
    expect(seen()).toEqual([]);
  });

  it('fails a reply that does not fit with its label', async () => {
    double.override('GET /hub/file-shares/odd', { status: 200, body: { status: true, error_code: 0, data: { share_code: 5 } } });
    await expect(client().getFileShareMetadata('odd')).rejects.toThrow('Invalid file share public metadata response: data.share_code:');
  });

  it('downloads with the passcode header, refusing a wrong one by its envelope', async () => {
    double.seed({ share_code: 'p/1', passcode: 'Abc123', content: Buffer.from('PK-bytes'), content_type: 'application/zip' });
    const seen = since();
    const file = await client().downloadFileShareContent(' p/1 ', ' Abc123 ');
    expect(Buffer.from(file.bytes).toString()).toBe('PK-bytes');
    expect(file.contentType).toBe('application/zip');
    expect(seen()[0]).toMatchObject({ path: '/hub/file-shares/p%2F1/content', headers: { 'x-share-passcode': 'Abc123' } });
    const failure = await client().downloadFileShareContent('p/1', 'wrong1').catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ message: 'Incorrect passcode', code: 6030101007 });
    expect(seen()[1]?.headers['x-share-passcode']).toBe('wrong1');
  });

  it('takes a large binary reply that starts with "{" as the file and fails an HTTP error with its status', async () => {
    const big = Buffer.from(`{"status":false,"error_code":1,"pad":"${'x'.repeat(70 * 1024)}"}`);
    double.override('GET /hub/file-shares/big/content', { status: 200, body: big, headers: { 'content-type': 'application/octet-stream' } });
    expect((await client().downloadFileShareContent('big')).bytes.length).toBe(big.length);
    double.override('GET /hub/file-shares/big/content', { status: 200, body: big, headers: { 'content-type': 'application/json; charset=utf-8' } });
    await expect(client().downloadFileShareContent('big')).rejects.toMatchObject({ message: 'Failed to download shared file', code: 1 });
    double.override('GET /hub/file-shares/big/content', { status: 502, body: 'bad gateway' });
    await expect(client().downloadFileShareContent('big')).rejects.toMatchObject({ message: 'Failed to download shared file: 502', httpStatus: 502 });
  });

  it('updates with only the given keys, cancels and deletes', async () => {
    double.seed({ share_code: 'u1', title: 'Before', passcode: 'Abc123' });
    const seen = since();
    const updated = await client().updateSharedResource({ share_code: 'u1', expires_days: null, passcode: '' });
    expect(seen()[0]).toMatchObject({ method: 'PUT', path: '/hub/file-shares/u1', body: { expires_days: null, passcode: '' } });
    expect(updated.data).toMatchObject({ share_code: 'u1', share_title: 'Before', passcode: '', passcode_required: false });
    expect((await client().cancelSharedResource('u1')).data).toEqual({ share_code: 'u1', canceled: true, status: 'canceled' });
    expect((await client().deleteSharedResource('u1')).data).toEqual({ share_code: 'u1', deleted: true });
    expect(seen().map((request) => `${request.method} ${request.path}`)).toEqual([
      'PUT /hub/file-shares/u1', 'POST /hub/file-shares/u1/cancel', 'DELETE /hub/file-shares/u1',
    ]);
  });

  it.each([
    ['metadata', (c: ReturnType<typeof client>) => c.getFileShareMetadata('  '), 'Invalid file share metadata request.share_code: must not be empty'],
    ['content', (c: ReturnType<typeof client>) => c.downloadFileShareContent(' '), 'Invalid file share content request.share_code: must not be empty'],
    ['update', (c: ReturnType<typeof client>) => c.updateSharedResource({ share_code: '' }), 'Invalid shared resource update request.share_code: must not be empty'],
    ['delete', (c: ReturnType<typeof client>) => c.deleteSharedResource(' '), 'Invalid shared resource delete request.share_code: must not be empty'],
    ['cancel', (c: ReturnType<typeof client>) => c.cancelSharedResource(''), 'Invalid shared resource cancel request.share_code: must not be empty'],
  ])('refuses a blank share code for %s before any request', async (_name, call, text) => {
    const seen = since();
    await expect(call(client())).rejects.toThrow(text);
    expect(seen()).toEqual([]);
  });

  it('retries once with a refreshed access key after a refused credential', async () => {
    const refreshes: boolean[] = [];
    const signedIn = client({
      resolveConnectCredential: async ({ forceRefresh }) => {
        refreshes.push(forceRefresh);
        return { value: forceRefresh ? double.credential : 'stale', source: 'quillop_access_key' };
      },
    });
    expect((await signedIn.getFileShareMetadata('k1')).status).toBe(true);
    expect(refreshes).toEqual([false, true]);
  });
});
