// The failure of a call to one of the maker's services: the service's own
// message, its error code and the HTTP status, when there are any.
import type { ConnectCredentialSource } from './credential';

export class ApiError extends Error {
  readonly code?: number;
  readonly httpStatus?: number;
  /** The credential the failed request carried. */
  readonly credentialSource?: ConnectCredentialSource;

  constructor(message: string, details: { code?: number; httpStatus?: number; credentialSource?: ConnectCredentialSource } = {}) {
    super(message);
    this.name = 'ApiError';
    if (details.code !== undefined) this.code = details.code;
    if (details.httpStatus !== undefined) this.httpStatus = details.httpStatus;
    if (details.credentialSource !== undefined) this.credentialSource = details.credentialSource;
  }
}

export const isApiError = (value: unknown): value is ApiError => value instanceof ApiError;
