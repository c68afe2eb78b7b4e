// The file-share service's records as the page reads them: the reply
// envelope, a generated share, one share item (normalised), a list page, the
// update, delete and cancel results; and the core's prepared upload file,
// checked as its record describes (ui/src/generated/).
import { checked, z } from '../drawers/schemaCheck';
import { PreparedSharedResourceUploadFileSchema } from '../generated/recordSchemas';
import type { PreparedSharedResourceUploadFile } from '../generated/records';

export type ShareType = 'html' | 'skill';
export type ShareStatus = 'active' | 'deleted' | 'canceled' | 'outdated';

/** "skill" stays; every other value, null or absence is a web-page share. */
export const readShareType = (value: unknown): ShareType => (value === 'skill' ? 'skill' : 'html');

const shareType = z.pipe(z.optional(z.unknown()), z.transform(readShareType));
const shareStatus = z._default(z.enum(['active', 'deleted', 'canceled', 'outdated']), 'active');

const text = z._default(z.string(), '');
/** Trimmed; empty, null or absent is null. */
const nullableTrimmed = z.pipe(
  z.optional(z.nullable(z.string())),
  z.transform((value: string | null | undefined) => value?.trim() || null),
);
/** Trimmed; null or absent is empty. */
const trimmedOrEmpty = z.pipe(
  z.optional(z.nullable(z.string())),
  z.transform((value: string | null | undefined) => value?.trim() ?? ''),
);
const optionalCount = z.optional(z.number().check(z.int(), z.nonnegative()));
const positive = z.number().check(z.int(), z.positive());

export interface FileShareEnvelope<T> {
  status: boolean;
  error_code: number;
  error_msg: string | null;
  error_params: Record<string, unknown>;
  data?: T | null;
}

function envelopeOf<T>(data: z.ZodMiniType<T>) {
  return z.object({
    status: z.boolean(),
    error_code: z.number().check(z.int()),
    error_msg: nullableTrimmed,
    error_params: z._default(z.record(z.string(), z.unknown()), {}),
    data: z.optional(z.nullable(data)),
  }) as unknown as z.ZodMiniType<FileShareEnvelope<T>>;
}

const generatedShareSchema = z.object({
  share_code: z.string(),
  share_type: shareType,
  share_link: z.string(),
  passcode_required: z._default(z.boolean(), false),
  passcode: trimmedOrEmpty,
  expires_at: nullableTrimmed,
});
export type GeneratedShare = z.infer<typeof generatedShareSchema>;

export interface SharedResourceItem {
  share_code: string;
  share_type: ShareType;
  share_title: string;
  description: string;
  sharer_name: string;
  sharer_id: string;
  enterprise_id: string;
  source_from: string;
  platform: string;
  share_link?: string;
  expires_at: string | null;
  passcode: string;
  original_filename: string;
  content_type: string;
  file_size: number;
  passcode_required: boolean;
  status: ShareStatus;
  created_at: string;
  updated_at: string;
}

const sharedResourceItemSchema = z.pipe(
  z.object({
    share_code: z.string(),
    share_type: shareType,
    title: text,
    share_title: text,
    description: text,
    sharer_name: text,
    sharer_id: text,
    enterprise_id: text,
    source_from: text,
    platform: text,
    original_filename: text,
    content_type: text,
    created_at: text,
    updated_at: text,
    share_link: nullableTrimmed,
    expires_at: nullableTrimmed,
    passcode: trimmedOrEmpty,
    size_bytes: optionalCount,
    file_size: optionalCount,
    passcode_required: z._default(z.boolean(), false),
    status: shareStatus,
  }),
  z.transform((item): SharedResourceItem => ({
    share_code: item.share_code,
    share_type: item.share_type,
    share_title: item.share_title || item.title,
    description: item.description,
    sharer_name: item.sharer_name,
    sharer_id: item.sharer_id,
    enterprise_id: item.enterprise_id,
    source_from: item.source_from,
    platform: item.platform,
    ...(item.share_link ? { share_link: item.share_link } : {}),
    expires_at: item.expires_at,
    passcode: item.passcode,
    original_filename: item.original_filename,
    content_type: item.content_type,
    file_size: item.file_size ?? item.size_bytes ?? 0,
    passcode_required: item.passcode_required,
    status: item.status,
    created_at: item.created_at,
    updated_at: item.updated_at,
  })),
);

const listPageSchema = z.object({
  page: positive,
  size: z._default(positive, 20),
  total: z.number().check(z.int(), z.nonnegative()),
  items: z._default(z.array(sharedResourceItemSchema), []),
});
export type SharedResourceListPage = z.infer<typeof listPageSchema>;

export interface SharedResourceUpdateResult {
  share_code: string;
  expires_at: string | null;
  updated_at: string;
  share_title?: string;
  description?: string;
  passcode_required?: boolean;
  passcode?: string;
}

const updateResultSchema = z.pipe(
  z.object({
    share_code: z.string(),
    title: z.optional(z.string()),
    share_title: z.optional(z.string()),
    description: z.optional(z.string()),
    passcode_required: z.optional(z.boolean()),
    expires_at: z.optional(z.nullable(z.string())),
    passcode: z.optional(z.nullable(z.string())),
    updated_at: text,
  }),
  z.transform((item): SharedResourceUpdateResult => {
    const title = item.share_title ?? item.title;
    return {
      share_code: item.share_code,
      expires_at: item.expires_at ?? null,
      updated_at: item.updated_at,
      ...(title !== undefined ? { share_title: title } : {}),
      ...(item.description !== undefined ? { description: item.description } : {}),
      ...(item.passcode_required !== undefined ? { passcode_required: item.passcode_required } : {}),
      ...(item.passcode !== undefined ? { passcode: item.passcode ?? '' } : {}),
    };
  }),
);

const deleteResultSchema = z.object({ share_code: z.string(), deleted: z.boolean() });
export type SharedResourceDeleteResult = z.infer<typeof deleteResultSchema>;

const cancelResultSchema = z.pipe(
  z.object({ share_code: z.string(), canceled: z.optional(z.boolean()), status: z.optional(z.literal('canceled')) }),
  z.transform((item) => ({
    share_code: item.share_code,
    ...(item.canceled !== undefined ? { canceled: item.canceled } : {}),
    ...(item.status !== undefined ? { status: item.status } : {}),
  })),
);
export type SharedResourceCancelResult = z.infer<typeof cancelResultSchema>;

// The core's record, and no empty file goes to the share service.
const preparedUploadFileSchema = PreparedSharedResourceUploadFileSchema.check(
  z.superRefine((file: PreparedSharedResourceUploadFile, context) => {
    const refuse = (path: string, message: string) => context.addIssue({ code: 'custom', path: [path], message, input: file });
    if (!file.filename) refuse('filename', 'Too small: expected string to have >=1 characters');
    if (file.file_size <= 0) refuse('file_size', 'Too small: expected number to be >0');
    if (!file.data_base64) refuse('data_base64', 'Too small: expected string to have >=1 characters');
  }),
);
export type PreparedUploadFile = PreparedSharedResourceUploadFile;

export const shareSchemas = {
  generate: envelopeOf(generatedShareSchema),
  list: envelopeOf(listPageSchema),
  metadata: envelopeOf(sharedResourceItemSchema as unknown as z.ZodMiniType<SharedResourceItem>),
  update: envelopeOf(updateResultSchema as unknown as z.ZodMiniType<SharedResourceUpdateResult>),
  delete: envelopeOf(deleteResultSchema),
  cancel: envelopeOf(cancelResultSchema as unknown as z.ZodMiniType<SharedResourceCancelResult>),
};

export const readPreparedUploadFile = (value: unknown): PreparedUploadFile =>
  checked(preparedUploadFileSchema, value, 'prepared shared resource upload file');

export { checked };
