// The Open Platform skill library: a skill page's detail by slug and its
// package by id, on the region's Open Platform service, with no credential.
import { checked, z } from '../../schemaCheck';
import { PageTextError } from '../../../i18n/pageText';
import { ApiError } from '../../../services/apiError';
import type { GetEnvConfig } from '../../../services/envConfig';
import { createServiceClient, requestWithAuthRetry, type CommonHeaders, type ServiceClient } from '../../../services/serviceClient';

const DETAIL_TIMEOUT_MS = 15_000;
const DOWNLOAD_TIMEOUT_MS = 120_000;
const INSPECTED_ERROR_BYTES = 65_536;
export const DETAIL_FAILURE = 'Failed to load marketplace skill metadata';

const text = z.pipe(z.optional(z.nullable(z.string())), z.transform((value: string | null | undefined) => value ?? ''));
const trimmedOrNull = z.pipe(z.optional(z.nullable(z.string())), z.transform((value: string | null | undefined) => value?.trim() || null));
const texts = z.pipe(
  z.optional(z.nullable(z.array(z.string()))),
  z.transform((values: string[] | null | undefined) => (values ?? []).map((value) => value.trim()).filter(Boolean)),
);
const nonEmpty = z.string().check(z.refine((value) => value.trim().length > 0, 'must not be empty'));

const detailSchema = z.pipe(
  z.object({
    id: z.number().check(z.int(), z.positive()),
    name: nonEmpty,
    title: text,
    description: text,
    category_code: text,
    category_name: text,
    category_name_en: text,
    tags: texts,
    current_version: text,
    install_count: z._default(z.number().check(z.int(), z.nonnegative()), 0),
    latest_file_id: z.optional(z.nullable(z.union([z.number(), z.string()]))),
    skillmd_content: text,
    platforms: texts,
    file_paths: z._default(z.array(z.object({ id: z.number().check(z.int(), z.nonnegative()), file_path: nonEmpty })), []),
    github: text,
  }),
  z.transform((detail) => ({ ...detail, name: detail.name.trim(), title: detail.title.trim() || detail.name.trim() })),
);
export type MarketplaceSkillDetail = z.infer<typeof detailSchema>;

const envelopeSchema = z.object({
  status: z.boolean(),
  error_code: z.number().check(z.int()),
  error_msg: trimmedOrNull,
  error_params: z._default(z.record(z.string(), z.unknown()), {}),
  data: z.optional(z.nullable(detailSchema)),
}).check(z.superRefine((envelope, context) => {
  if (envelope.status && !envelope.data) context.addIssue({ code: 'custom', path: ['data'], message: 'Required when status is true', input: envelope.data });
}));
export type MarketplaceSkillDetailEnvelope = z.infer<typeof envelopeSchema>;

export interface MarketplacePackage {
  bytes: Uint8Array;
  contentType: string;
  contentDisposition: string | null;
}

export interface OpenPlatformClientDeps {
  fetch: typeof fetch;
  getEnvConfig: GetEnvConfig;
  getCommonHeaders: CommonHeaders;
}

function downloadFailureMessage(bytes: Uint8Array, contentType: string, status: number): string {
  const type = contentType.toLowerCase();
  if (bytes.length <= INSPECTED_ERROR_BYTES && (type.includes('json') || type.split(';', 1)[0]!.trim() === 'text/plain')) {
    try {
      const body = JSON.parse(new TextDecoder().decode(bytes)) as Record<string, unknown>;
      const said = [body?.error_msg, body?.message].map((value) => (typeof value === 'string' ? value.trim() : '')).find(Boolean);
      if (said) return said;
    } catch {
      // Not JSON: the generic text below.
    }
  }
  return `Failed to download marketplace skill package: ${status}`;
}

export function createOpenPlatformClient(deps: OpenPlatformClientDeps) {
  async function client(): Promise<ServiceClient> {
    const baseURL = (await deps.getEnvConfig()).open_service_domain?.trim() ?? '';
    // Never a relative address: that would reach the page's own bridge.
    if (!baseURL) throw new PageTextError('service.noAddress.openPlatform');
    return createServiceClient(
      { baseURL, headerAuthMode: 'none' },
      { fetch: deps.fetch, getCommonHeaders: deps.getCommonHeaders, resolveConnectCredential: async () => null },
    );
  }

  async function getSkillDetail(slug: string): Promise<MarketplaceSkillDetailEnvelope> {
    const reply = await requestWithAuthRetry(await client(), {
      url: `/manager/skills/${encodeURIComponent(slug.trim())}`,
      method: 'GET',
      timeout: DETAIL_TIMEOUT_MS,
    }, { failureMessage: DETAIL_FAILURE, unwrapData: false, returnErrorEnvelope: true });
    return checked(envelopeSchema, reply, 'marketplace skill detail response');
  }

  async function downloadSkillPackage(id: number): Promise<MarketplacePackage> {
    const { response } = await (await client()).request({ url: `/manager/skills/download/${id}`, method: 'GET', timeout: DOWNLOAD_TIMEOUT_MS });
    const bytes = new Uint8Array(await response.arrayBuffer());
    const contentType = response.headers.get('content-type') ?? '';
    if (!response.ok) throw new ApiError(downloadFailureMessage(bytes, contentType, response.status), { httpStatus: response.status });
    return { bytes, contentType, contentDisposition: response.headers.get('content-disposition') };
  }

  return { getSkillDetail, downloadSkillPackage };
}

export type OpenPlatformClient = ReturnType<typeof createOpenPlatformClient>;
