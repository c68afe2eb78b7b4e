// The page's one set of service helpers: the common headers and the
// environment records, on the page's bridge and its settled region.
import { invoke, onReconnect } from '../bridge/page';
import { regionState } from '../settings/region';
import { createEnvConfigSource } from './envConfig';
import { createCommonHeaders } from './serviceClient';

export const pageCommonHeaders = createCommonHeaders(invoke);
export const { getEnvConfig } = createEnvConfigSource(invoke, regionState, onReconnect);
/** The page's fetch, called unbound so the browser accepts it. */
export const pageFetch: typeof fetch = (input, init) => fetch(input, init);
